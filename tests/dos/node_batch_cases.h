// NODE1.BAT, the node batch that ships in GFXVEIL.ZIP, as a sysop edits it and as each DOS the
// tests run on must carry it through: the batch is started from the root of C:, changes to
// the node directory, runs GFXVEIL, a door and GFXLIFT, and must stop before all three when
// the node directory cannot be entered.
//
// The door of the tests, DOOR.BAT beside NODE1.BAT, copies DOOR.SYS to SEEN.SYS where it runs,
// so that SEEN.SYS shows what the door found and its absence that the door did not run; then
// it changes to the root directory, as a door may, which GFXLIFT must not follow.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door_sys.h"
#include "transcripts.h"

namespace dos_e2e {

using namespace gfx::support;

inline const std::string kNodeBatch = "NODE1.BAT";
inline const std::string kNodeLog = "GFXVEIL.LOG";
inline const std::string kDoorSaw = "SEEN.SYS";
inline const std::string kTestDoorBatch = "DOOR.BAT";
inline const std::string kTestDoorLines = "COPY DOOR.SYS " + kDoorSaw + "\r\nCD \\\r\n";
inline const std::string kTestDoor = "CALL " + kTestDoorBatch;

struct NodeBatchCase {
    std::string name;
    std::string drive;        // of the node directory, "C:" or "D:"; the batch starts on C:
    bool node_exists = true;  // false: the directory the batch names is not there
    std::string door_sys;     // what the BBS left in the node directory, where it exists
    std::optional<std::string> door_after;    // DOOR.SYS afterwards
    std::optional<std::string> seen_by_door;  // none: the door did not run
    std::optional<std::string> log;           // GFXVEIL.LOG afterwards; none: not made
    // Every case leaves no marker, nothing but the above and the two batch files in the
    // node directory, and nothing at all in the directory the batch started from.
};

inline std::vector<NodeBatchCase> node_batch_cases() {
    using namespace e2e;
    const DoorSys rip = door_sys("RIP");
    std::string lf_only = rip.bytes();
    for (std::size_t at = lf_only.find("\r\n"); at != std::string::npos;
         at = lf_only.find("\r\n", at))
        lf_only.erase(at, 1);
    const std::string round_trip_log = kVeilBanner + kEnabledRun + kLiftBanner + kChangedRun;
    return {
        {"NodeBatchRoundTripShowsTheDoorGr", "C:", true, rip.bytes(), rip.bytes(), veiled(rip),
         round_trip_log},
        // The node directory on D:, a drive of its own; the batch starts on C:.
        {"NodeBatchOnAnotherDriveSwitchesDrive", "D:", true, rip.bytes(), rip.bytes(), veiled(rip),
         round_trip_log},
        {"NodeBatchStopsWhenTheNodeDirectoryCannotBeEntered",
         "C:",
         false,
         {},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        // GFXVEIL finds no line 20 and reports it; nothing waits for a key, the door runs, and
        // GFXLIFT takes the marker away.
        {"NodeBatchWithLfOnlyDoorSysEndsWithoutWaiting", "C:", true, lf_only, lf_only, lf_only,
         kVeilBanner + veil_report(error_text(error_number::bad_record_number), "0001:0500") +
             kLiftBanner + kChangedThenFailed},
    };
}

// The shipped batch as a sysop edits it for a node directory (drive "C:", directory
// "\NODE1") and a door: in each line that follows a line beginning with "REM EDIT" (and its
// further REM lines), the example drive, directory and door give way to these. None when an
// example value stands in a line that no REM EDIT line marks, or nothing was edited.
inline std::optional<std::string> edited_node_batch(const std::string& shipped,
                                                    const std::string& drive,
                                                    const std::string& directory,
                                                    const std::string& door) {
    const std::string example_drive = "C:";
    const std::string example_directory = "\\BBS\\NODE1";
    const std::string example_door = "C:\\DOORS\\MYDOOR\\MYDOOR.EXE DOOR.SYS";
    const auto replace_all = [](std::string& line, const std::string& from, const std::string& to) {
        for (std::size_t at = line.find(from); at != std::string::npos;
             at = line.find(from, at + to.size()))
            line.replace(at, from.size(), to);
    };
    std::string edited;
    bool marked = false;     // in the lines of a REM EDIT
    bool past_rems = false;  // the REM lines of that REM EDIT are over
    int edits = 0;
    std::size_t begin = 0;
    while (begin < shipped.size()) {
        const std::size_t end = shipped.find("\r\n", begin);
        if (end == std::string::npos) return std::nullopt;  // every line ends in CR LF
        std::string line = shipped.substr(begin, end - begin);
        begin = end + 2;
        if (line.rfind("REM EDIT", 0) == 0) {
            marked = true;
            past_rems = false;
        } else if (line.rfind("REM", 0) == 0) {
            if (past_rems) marked = false;
        } else if (line.rfind(":", 0) == 0) {
            marked = false;
        } else {
            past_rems = true;
            const bool example = line == example_drive ||
                                 line.find(example_directory) != std::string::npos ||
                                 line.find(example_door) != std::string::npos;
            if (example && !marked) return std::nullopt;
            if (example) {
                if (line == example_drive) line = drive;
                replace_all(line, example_door, door);
                replace_all(line, example_drive + example_directory, drive + directory);
                replace_all(line, example_directory, directory);
                ++edits;
            }
        }
        edited += line + "\r\n";
    }
    if (edits == 0) return std::nullopt;
    return edited;
}

}  // namespace dos_e2e
