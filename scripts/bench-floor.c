/* The floor of the benchmark: the system calls of one gfxveil run on the sample, or of one
 * gfxlift run on the sample that gfxveil left, in order, made by a C program that does nothing
 * else (no DOS rules, no byte-at-a-time transfers), and linked as the programs are. What it
 * costs beside `true` is what the work itself costs the file system and the kernel; the
 * programs cannot cost less.
 *
 *   floor          in a directory that holds the sample DOOR.SYS and no marker
 *   floor lift     in a directory that holds the veiled sample and the marker */
#define _GNU_SOURCE
#include <dirent.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static const int open_flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

/* Another process's lock on the file, probed as the programs probe it. */
static void probe_locks(int fd) {
    struct flock probe = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    fcntl(fd, F_GETLK, &probe);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) flock(fd, LOCK_UN);
}

static void line(const char* text, size_t size) {
    if (write(1, text, size) < 0) return;
}

/* A line of the same length as the program's own; its bytes do not change the cost. */
static void line_of(size_t size) {
    static const char filler[128] = {0};
    line(filler, size);
}

/* gfxlift: the marker is looked at and deleted, then the file is read and written once. */
static int lift(void) {
    struct stat st;
    line("\r\n", 2);
    line_of(62);
    char names[16384];
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (getdents64(directory, names, sizeof names) < 0) return 0;
    lstat("./VGLX4817", &st);
    if (getdents64(directory, names, sizeof names) < 0) return 0;
    lstat("./VGLX4817", &st);
    if (unlink("./VGLX4817") != 0) return 0;
    line_of(54);

    static char window[65536];
    const int door = open("DOOR.SYS", O_RDWR | open_flags);
    fstat(door, &st);
    probe_locks(door);
    const ssize_t length = pread(door, window, sizeof window, 0);
    if (length > 308) return 0;
    if (pwrite(door, window + 120, 187, 120) < 0) return 0;
    close(door);
    line("\r\n", 2);
    _exit(0);
}

int main(int argc, char** argv) {
    struct rlimit limit;
    struct stat st;
    struct termios terminal;
    getrlimit(RLIMIT_FSIZE, &limit);
    fstat(0, &st);
    ioctl(0, TCGETS, &terminal);
    fstat(1, &st);
    fstat(2, &st);
    if (argc > 1 && strcmp(argv[1], "lift") == 0) return lift();
    line("\r\n", 2);
    line("GFXVEIL 1.0 - hides RIP graphics in DOOR.SYS before a door runs\r\n", 65);

    char names[16384];
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    while (getdents64(directory, names, sizeof names) > 0) {
    }

    int marker = open("VGLX4817", O_RDWR | O_CREAT | O_EXCL | O_TRUNC | open_flags, 0666);
    fstat(marker, &st);
    close(marker);
    marker = open("VGLX4817", O_WRONLY | open_flags);
    fstat(marker, &st);
    probe_locks(marker);
    if (ftruncate(marker, 0) != 0) return 0;
    close(marker);

    static char window[65536];
    const int door = open("DOOR.SYS", O_RDWR | open_flags);
    fstat(door, &st);
    probe_locks(door);
    const ssize_t length = pread(door, window, sizeof window, 0);
    line("RIP graphics enabled, DOOR.SYS being changed!\r\n", 47);
    line("\r\n", 2);
    if (length > 308) return 0;
    window[120] = 'G';
    window[121] = 'R';
    if (pwrite(door, window + 120, 188, 120) < 0) return 0;
    close(door);
    _exit(0);
}
