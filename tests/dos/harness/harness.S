# HARNESS.COM: runs one DOS program under test and records what it left on the text screen.
#
#   HARNESS [/Mmm] [/Prr,cc] [/F] [/K] [/T] [/B] [/L] [/Akkkk] [/Hpppp [/Sssss]]
#           [/Xff,nn,cc,aa,tttt,ee]... PROGRAM
#   HARNESS [options as above] [/Eff,nn,ee[,xx]]... PROGRAM
#
# All numbers are hexadecimal.
#   /Mmm   video mode to start in (INT 10h function 00h clears the screen); default 03
#   /Prr,cc  cursor row and column (0-based) the program starts at; default 00,00
#   /F     fill every row with "ROW nn" first, so that scrolling shows
#   /K     keep a key in the BIOS keyboard buffer (INT 1Ch), so that a key prompt ends
#   /T     type Y and Z ahead into the keyboard buffer before the run
#   /B     switch DOS's extended break checking on before the run
#   /L     also write CALLS.DAT: every INT 21h call of the program, in order, as a record of
#          AX, BX, CX, DX, SI and DS as the program made it (six words), a word n and n bytes:
#          the NUL-terminated name at DS:DX of functions 3Ch, 3Dh, 41h and 4Eh, NUL included,
#          and the CX bytes at DS:DX of function 40h (at most 2048); n is 0 for the others
#   /Akkkk at the program's key wait (INT 21h function 0Ch), once DOS has discarded the keys
#          typed so far, put the key word kkkk (scan code, character) into the BIOS keyboard
#          buffer, as a key pressed then would be; 0000 is the word that Ctrl-Break leaves
#   /Hpppp run the program in a memory block of pppp paragraphs: the largest free block is
#          made that size, with memory held by the harness right after it; a small free block
#          before it takes the program's environment
#   /Sssss with /H: the program's stack lies between offset ssss of its segment and the top
#          of its block; the harness fills the block with a pattern first and reports how
#          far down the stack reached
#   /X     on the nn-th call (from 1) of INT 21h function ff, issue INT 24h as DOS does:
#          AH = aa (flags; bit 7 marks a failure that is not a disk error), AL = the current
#          drive, DI = cc (failure code), BP:SI = a device header with attribute word tttt.
#          When ee is not 0, the next call of function 59h is answered with extended error
#          ee. If the handler returns, the call goes on to DOS.
#   /E     on the nn-th call (from 1) of INT 21h function ff, answer as DOS does when it
#          refuses the call with an error code and no critical error: carry set, AX = ee,
#          nothing done. The next call of function 59h, when it is the very next INT 21h call,
#          is answered with extended error xx (ee when left out); after any other call DOS
#          answers it.
#   Up to four /X and /E rules in all; each counts the calls of its own function.
#
# The program gets an empty command tail and the harness's standard handles. Afterwards
# SCREEN.DAT in the current directory holds a 32-byte header and the text screen's memory:
#   0 columns, 1 rows, 2 cursor row, 3 cursor column, 4-5 EXEC error (0 when it ran),
#   6 exit code, 7 termination type, 8 how many INT 24h calls returned to the harness,
#   9-14 the AL each of them returned with, 15 extended break checking after the run (0 off,
#   1 on), 16 how many keys other than the harness's own spaces were left in the BIOS keyboard
#   buffer, 17 1 when DOS still had a key to give after the run (function 0Bh), 18-19 with /H
#   the largest free block when the program was started (paragraphs), 20 with /H 1 when a
#   byte of the first 64 KB after the program's block changed (the memory control block that
#   follows it included), 21 with /H 1 when the chain of memory control blocks (type, owner,
#   size of each) differed after the run from before it, 22-23 with /S the lowest offset from
#   ssss up that the program wrote to (the top of the block when none), 24-31 zero; then
#   columns x rows (character, attribute) pairs; then 256 words: how many times the program
#   called each INT 21h function (by AH), from its start to its end.
# The harness ends with the program's exit code, or FFh when it could not run it.

        .code16
        # One rule of /X, 16 bytes.
        .set    RULE_FUNCTION, 0
        .set    RULE_FLAGS, 1
        .set    RULE_NTH, 2
        .set    RULE_CODE, 4
        .set    RULE_ATTRIBUTE, 6
        .set    RULE_EXTENDED, 8
        .set    RULE_CALLS, 10
        .set    RULE_KIND, 12           # 0: /X, a critical error; 1: /E, an error code

        .section .note.GNU-stack,"",@progbits

        .section .text.start,"ax",@progbits
        .globl _start
        .weak   __bss_end
_start:
        cld
        mov     $stack_top, %sp
        # Give back all memory beyond this image and its stack, so that EXEC finds room.
        # A run time linked beside the harness may bring a .bss after the image.
        mov     $stack_top, %bx
        mov     $__bss_end, %ax
        cmp     %ax, %bx
        jae     1f
        mov     %ax, %bx
1:      add     $15, %bx
        shr     $4, %bx
        mov     $0x4A, %ah
        int     $0x21

        call    parse_tail
        jc      usage_error
        cmpb    $0, log_on
        je      1f
        mov     $LOG_PARAGRAPHS, %bx
        mov     $0x48, %ah
        int     $0x21
        jc      usage_error
        mov     %ax, log_segment
1:

        mov     $0x19, %ah              # the drive INT 24h names
        int     $0x21
        mov     %al, drive

        call    set_up_screen
        cmpb    $0, break_on
        je      1f
        mov     $0x3301, %ax
        mov     $1, %dl
        int     $0x21
1:

        # The EXEC parameter block points back into this segment.
        mov     %cs, exec_tail_segment
        mov     %cs, exec_fcb1_segment
        mov     %cs, exec_fcb2_segment

        cmpb    $0, keep_keys
        je      1f
        mov     $0x1C, %al
        mov     $old_int1c, %di
        mov     $timer_hook, %dx
        call    hook_vector
        # Every run has the INT 21h hook: it counts the program's calls.
1:      mov     $0x21, %al
        mov     $old_int21, %di
        mov     $dos_hook, %dx
        call    hook_vector
        cmpb    $0, type_ahead
        je      3f
        mov     $0x1559, %ax            # Y
        call    type_key
        mov     $0x2C5A, %ax            # Z
        call    type_key
3:      cmpw    $0, hole_paragraphs
        je      9f
        call    make_hole
        jnc     9f
        movw    $8, exec_error          # no memory for the hole
        movb    $0xFF, exit_code
        jmp     4f
9:
        # EXEC keeps no registers; the stack is found again through CS.
        mov     %ss, %cs:saved_ss
        mov     %sp, %cs:saved_sp
        mov     $program_path, %dx
        mov     $exec_block, %bx
        mov     $0x4B00, %ax
        movb    $1, %cs:counting        # the hook counts this EXEC too, taken off below
        int     $0x21
        movb    $0, %cs:counting
        decw    %cs:call_counts + 2 * 0x4B
        cli
        mov     %cs:saved_ss, %ss
        mov     %cs:saved_sp, %sp
        sti
        push    %cs
        pop     %ds
        push    %cs
        pop     %es
        cld
        jnc     7f
        mov     %ax, exec_error
        movb    $0xFF, exit_code
        jmp     4f
7:      mov     $0x4D, %ah
        int     $0x21
        mov     %al, exit_code
        mov     %ah, termination_type
4:      call    count_typed_ahead
        mov     $0x21, %al
        mov     $old_int21, %si
        call    restore_vector
        cmpb    $0, keep_keys
        je      6f
        mov     $0x1C, %al
        mov     $old_int1c, %si
        call    restore_vector
        # The key left over goes, so that nothing after the harness reads it.
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        cli
        mov     0x1C, %ax
        mov     %ax, 0x1A
        sti
        pop     %ds
6:      call    drain_dos_input
        cmpw    $0, wall_block          # no hole was made
        je      8f
        call    check_memory
8:      mov     $0x3300, %ax
        int     $0x21
        mov     %dl, break_after
        call    write_screen_file
        call    write_call_log
        mov     exit_code, %al
        mov     $0x4C, %ah
        int     $0x21

usage_error:
        mov     $usage_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4CFF, %ax
        int     $0x21

# Saves vector AL at DS:DI and points it at CS:DX.
hook_vector:
        push    %ax
        push    %dx
        mov     $0x35, %ah
        int     $0x21
        mov     %bx, (%di)
        mov     %es, 2(%di)
        push    %cs
        pop     %es
        pop     %dx
        pop     %ax
        mov     $0x25, %ah
        int     $0x21
        ret

# Sets vector AL back to the far pointer at DS:SI.
restore_vector:
        push    %ds
        mov     (%si), %dx
        mov     2(%si), %si
        mov     %si, %ds
        mov     $0x25, %ah
        int     $0x21
        pop     %ds
        ret

# ---------------------------------------------------------------------------------------------
# The command tail.

# Skips spaces and tabs at SI; AL is the byte found there.
skip_blanks:
        mov     (%si), %al
        cmp     $' ', %al
        je      1f
        cmp     $9, %al
        jne     2f
1:      inc     %si
        jmp     skip_blanks
2:      ret

# Reads a hexadecimal number at SI into AX; CF set when there is no digit.
read_hex:
        push    %bx
        push    %cx
        xor     %bx, %bx
        xor     %cx, %cx                # digits seen
1:      mov     (%si), %al
        cmp     $'0', %al
        jb      4f
        cmp     $'9', %al
        jbe     2f
        and     $0xDF, %al
        cmp     $'A', %al
        jb      4f
        cmp     $'F', %al
        ja      4f
        sub     $7, %al
2:      sub     $'0', %al
        shl     $4, %bx
        or      %al, %bl
        inc     %si
        inc     %cx
        jmp     1b
4:      mov     %bx, %ax
        cmp     $1, %cx                 # CF when CX is 0
        pop     %cx
        pop     %bx
        ret

# Expects a comma at SI and the number after it in AX; CF on anything else.
read_comma_hex:
        cmpb    $',', (%si)
        jne     1f
        inc     %si
        jmp     read_hex
1:      stc
        ret

# CF set when the tail is not understood.
parse_tail:
        mov     $0x81, %si
next_word:
        call    skip_blanks
        cmp     $0x0D, %al
        je      tail_end
        cmp     $'/', %al
        jne     program_word
        inc     %si
        lodsb
        and     $0xDF, %al
        cmp     $'M', %al
        je      option_mode
        cmp     $'P', %al
        je      option_position
        cmp     $'F', %al
        je      option_fill
        cmp     $'K', %al
        je      option_keys
        cmp     $'B', %al
        je      option_break
        cmp     $'T', %al
        je      option_type_ahead
        cmp     $'X', %al
        je      option_fault
        cmp     $'E', %al
        je      option_refusal
        cmp     $'A', %al
        je      option_answer_key
        cmp     $'H', %al
        je      option_hole
        cmp     $'S', %al
        je      option_stack_floor
        cmp     $'L', %al
        je      option_log
        stc
        ret
option_log:
        movb    $1, log_on
        jmp     next_word
option_mode:
        call    read_hex
        jc      bad_tail
        mov     %al, video_mode
        jmp     next_word
option_position:
        call    read_hex
        jc      bad_tail
        mov     %al, start_row
        call    read_comma_hex
        jc      bad_tail
        mov     %al, start_column
        jmp     next_word
option_fill:
        movb    $1, fill_rows
        jmp     next_word
option_keys:
        movb    $1, keep_keys
        jmp     next_word
option_break:
        movb    $1, break_on
        jmp     next_word
option_type_ahead:
        movb    $1, type_ahead
        jmp     next_word
option_answer_key:
        call    read_hex
        jc      bad_tail
        mov     %ax, answer_key
        movb    $1, answer_key_on
        jmp     next_word
option_hole:
        call    read_hex
        jc      bad_tail
        test    %ax, %ax
        jz      bad_tail
        cmp     $0x1000, %ax
        jae     bad_tail
        mov     %ax, hole_paragraphs
        jmp     next_word
option_stack_floor:
        call    read_hex
        jc      bad_tail
        test    $1, %al
        jnz     bad_tail
        mov     %ax, stack_floor
        jmp     next_word
option_fault:
        call    next_rule
        jc      bad_tail
        call    read_hex
        jc      bad_tail
        mov     %al, RULE_FUNCTION(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_NTH(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_CODE(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %al, RULE_FLAGS(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_ATTRIBUTE(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_EXTENDED(%bx)
        movw    $0, RULE_CALLS(%bx)
        movb    $0, RULE_KIND(%bx)
        incb    rule_count
        jmp     next_word
option_refusal:
        call    next_rule
        jc      bad_tail
        call    read_hex
        jc      bad_tail
        mov     %al, RULE_FUNCTION(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_NTH(%bx)
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_CODE(%bx)
        mov     %ax, RULE_EXTENDED(%bx)
        cmpb    $',', (%si)
        jne     1f
        call    read_comma_hex
        jc      bad_tail
        mov     %ax, RULE_EXTENDED(%bx)
1:      movw    $0, RULE_CALLS(%bx)
        movb    $1, RULE_KIND(%bx)
        incb    rule_count
        jmp     next_word
# BX: the next free rule; CF set when all four are taken.
next_rule:
        mov     rule_count, %bl
        cmp     $4, %bl
        jae     1f
        xor     %bh, %bh
        shl     $4, %bx                 # 16 bytes a rule
        add     $rules, %bx
        clc
        ret
1:      stc
        ret
program_word:
        cmpb    $0, program_path
        jne     bad_tail                # one program only
        mov     $program_path, %di
        mov     $program_path_end - 1, %cx
1:      mov     (%si), %al
        cmp     $' ', %al
        je      2f
        cmp     $9, %al
        je      2f
        cmp     $0x0D, %al
        je      2f
        cmp     %cx, %di
        jae     bad_tail
        mov     %al, (%di)
        inc     %di
        inc     %si
        jmp     1b
2:      movb    $0, (%di)
        jmp     next_word
tail_end:
        cmpb    $0, program_path
        je      bad_tail
        clc
        ret
bad_tail:
        stc
        ret

# ---------------------------------------------------------------------------------------------
# The keyboard buffer of the BIOS, at 0040:001A (head), 001C (tail), 0080 (start), 0082 (end).

# Puts the key AX at the tail of the buffer.
type_key:
        push    %bx
        push    %ds
        mov     $0x40, %bx
        mov     %bx, %ds
        cli
        mov     0x1C, %bx
        mov     %ax, (%bx)
        add     $2, %bx
        cmp     0x82, %bx
        jb      1f
        mov     0x80, %bx
1:      mov     %bx, 0x1C
        sti
        pop     %ds
        pop     %bx
        ret

# Counts the keys in the buffer other than the harness's own spaces into typed_ahead_left.
count_typed_ahead:
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        xor     %cl, %cl
        cli
        mov     0x1A, %bx
1:      cmp     0x1C, %bx
        je      3f
        cmpb    $' ', (%bx)
        je      2f
        inc     %cl
2:      add     $2, %bx
        cmp     0x82, %bx
        jb      1b
        mov     0x80, %bx
        jmp     1b
3:      sti
        pop     %ds
        mov     %cl, typed_ahead_left
        ret

# ---------------------------------------------------------------------------------------------
# The screen.

set_up_screen:
        mov     video_mode, %al
        xor     %ah, %ah
        int     $0x10
        cmpb    $0, fill_rows
        je      3f
        # "ROW nn" at the start of each row, written as the BIOS would show it.
        push    %es
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x4A, %bx           # columns
        shl     $1, %bx                 # bytes a row
        call    text_segment
        mov     %ax, %es
        xor     %di, %di
        xor     %dl, %dl                # row
1:      push    %di
        mov     $row_text, %si
        mov     $4, %cx
2:      lodsb
        stosb
        inc     %di
        loop    2b
        mov     %dl, %al
        shr     $4, %al
        call    hex_digit
        stosb
        inc     %di
        mov     %dl, %al
        and     $0x0F, %al
        call    hex_digit
        stosb
        pop     %di
        add     %bx, %di
        inc     %dl
        cmp     $25, %dl
        jb      1b
        pop     %es
3:      mov     $0x02, %ah
        xor     %bh, %bh
        mov     start_row, %dh
        mov     start_column, %dl
        int     $0x10
        ret

# AX: where the text screen is, B000h in the monochrome mode 7 and B800h in the others.
text_segment:
        push    %es
        mov     $0x40, %ax
        mov     %ax, %es
        mov     $0xB800, %ax
        cmpb    $7, %es:0x49
        jne     1f
        mov     $0xB000, %ax
1:      pop     %es
        ret

hex_digit:
        add     $'0', %al
        cmp     $'9', %al
        jbe     1f
        add     $7, %al
1:      ret

write_screen_file:
        mov     $0x03, %ah
        xor     %bh, %bh
        int     $0x10
        mov     %dh, header_cursor_row
        mov     %dl, header_cursor_column
        push    %es
        mov     $0x40, %ax
        mov     %ax, %es
        mov     %es:0x4A, %al
        mov     %al, header_columns
        mov     %es:0x84, %al
        inc     %al
        cmp     $1, %al
        ja      1f
        mov     $25, %al                # a BIOS that keeps no row count
1:      mov     %al, header_rows
        pop     %es

        mov     $screen_file, %dx
        xor     %cx, %cx
        mov     $0x3C, %ah
        int     $0x21
        jc      2f
        mov     %ax, %bx
        mov     $header, %dx
        mov     $32, %cx
        mov     $0x40, %ah
        int     $0x21
        mov     header_columns, %al
        mulb    header_rows
        shl     $1, %ax
        mov     %ax, %cx
        push    %ds
        call    text_segment
        mov     %ax, %ds
        xor     %dx, %dx
        mov     $0x40, %ah
        int     $0x21
        pop     %ds
        mov     $call_counts, %dx
        mov     $512, %cx
        mov     $0x40, %ah
        int     $0x21
        mov     $0x3E, %ah
        int     $0x21
2:      ret

# ---------------------------------------------------------------------------------------------
# Resident while the program runs.

# INT 1Ch: whenever the keyboard buffer is empty, put a space into it.
timer_hook:
        push    %ax
        push    %bx
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x1C, %bx               # tail
        cmp     0x1A, %bx               # head
        jne     1f
        movw    $0x3920, (%bx)
        add     $2, %bx
        cmp     0x82, %bx               # buffer end
        jb      2f
        mov     0x80, %bx               # buffer start
2:      mov     %bx, 0x1C
1:      pop     %ds
        pop     %bx
        pop     %ax
        ljmpw   *%cs:old_int1c

# INT 21h: counts the program's calls of each function; gives the key of /A at the key wait;
# counts the calls each rule watches and plays DOS's critical-error call on the chosen one;
# answers the extended-error call that follows it.
dos_hook:
        cmpb    $0, %cs:counting
        je      dos_hook_counted
        push    %bx
        mov     %ah, %bl
        xor     %bh, %bh
        shl     $1, %bx
        incw    %cs:call_counts(%bx)
        pop     %bx
        cmpw    $0, %cs:log_segment
        je      dos_hook_counted
        call    log_call
dos_hook_counted:
        cmp     $0x59, %ah
        je      0f
        cmpb    $0, %cs:extended_next_only
        je      0f
        movb    $0, %cs:extended_next_only
        movb    $0, %cs:extended_pending
0:      cmp     $0x0C, %ah
        jne     0f
        cmpb    $0, %cs:answer_key_on
        je      0f
        jmp     key_wait
0:      cmp     $0x59, %ah
        jne     1f
        cmpb    $0, %cs:extended_pending
        je      1f
        movb    $0, %cs:extended_pending
        mov     %cs:extended_answer, %ax
        mov     $0x0D04, %bx            # class: unknown; action: abort
        mov     $0x02, %ch              # locus: block device
        iret
        # Every rule of the function counts the call; the first whose count it reaches fires.
1:      push    %bx
        push    %cx
        movw    $0, %cs:firing_rule
        mov     $rules, %bx
        mov     %cs:rule_count, %cl
2:      test    %cl, %cl
        jz      4f
        cmp     %cs:RULE_FUNCTION(%bx), %ah
        jne     3f
        incw    %cs:RULE_CALLS(%bx)
        push    %ax
        mov     %cs:RULE_CALLS(%bx), %ax
        cmp     %cs:RULE_NTH(%bx), %ax
        pop     %ax
        jne     3f
        cmpw    $0, %cs:firing_rule
        jne     3f
        mov     %bx, %cs:firing_rule
3:      add     $16, %bx
        dec     %cl
        jmp     2b
4:      cmpw    $0, %cs:firing_rule
        jne     fire
        pop     %cx
        pop     %bx
        ljmpw   *%cs:old_int21

# /E: the call fails as DOS fails it, with carry set and the error code in AX; the caller's
# FLAGS lie under its return address.
refuse_call:
        push    %bx
        mov     %cs:firing_rule, %bx
        mov     %cs:RULE_EXTENDED(%bx), %ax
        mov     %ax, %cs:extended_answer
        movb    $1, %cs:extended_pending
        movb    $1, %cs:extended_next_only
        mov     %cs:RULE_CODE(%bx), %ax
        pop     %bx
        push    %bp
        mov     %sp, %bp
        orw     $1, 6(%bp)
        pop     %bp
        iret

fire:
        mov     %cs:firing_rule, %bx
        cmpb    $0, %cs:RULE_KIND(%bx)
        pop     %cx
        pop     %bx
        jne     refuse_call
        # The caller's registers as DOS keeps them under the INT 24h frame.
        push    %es
        push    %ds
        push    %bp
        push    %di
        push    %si
        push    %dx
        push    %cx
        push    %bx
        push    %ax
        mov     %cs:firing_rule, %bx
        mov     %cs:RULE_EXTENDED(%bx), %ax
        test    %ax, %ax
        jz      1f
        mov     %ax, %cs:extended_answer
        movb    $1, %cs:extended_pending
        movb    $0, %cs:extended_next_only
1:      mov     %cs:RULE_ATTRIBUTE(%bx), %ax
        mov     %ax, %cs:device_attribute
        mov     %cs:RULE_CODE(%bx), %di
        mov     %cs:RULE_FLAGS(%bx), %ah
        mov     %cs:drive, %al
        mov     %cs, %bp
        mov     $device_header, %si
        int     $0x24
        # The handler returned: note its answer and let the call go on.
        mov     %cs:returned_count, %bl
        cmp     $6, %bl
        jae     2f
        xor     %bh, %bh
        mov     %al, %cs:returned_answers(%bx)
        incb    %cs:returned_count
2:      pop     %ax
        pop     %bx
        pop     %cx
        pop     %dx
        pop     %si
        pop     %di
        pop     %bp
        pop     %ds
        pop     %es
        ljmpw   *%cs:old_int21

# /L: appends the call's record to the log; every register stays as it was.
        .set    LOG_PARAGRAPHS, 0x400
        .set    LOG_DATA_MOST, 2048
log_call:
        pushf
        cld
        push    %es
        push    %di
        push    %si
        push    %cx
        push    %ax
        mov     %cs:log_segment, %es
        mov     %cs:log_end, %di
        cmp     $LOG_PARAGRAPHS * 16 - LOG_DATA_MOST - 16, %di
        jae     9f                      # full: the rest is not recorded
        stosw
        mov     %bx, %ax
        stosw
        mov     %cx, %ax
        stosw
        mov     %dx, %ax
        stosw
        mov     %si, %ax
        stosw
        mov     %ds, %ax
        stosw
        pop     %ax
        push    %ax
        mov     %di, %cs:log_length_at
        add     $2, %di
        mov     %dx, %si
        xor     %cx, %cx
        cmp     $0x40, %ah
        je      3f
        cmp     $0x3C, %ah
        je      1f
        cmp     $0x3D, %ah
        je      1f
        cmp     $0x41, %ah
        je      1f
        cmp     $0x4E, %ah
        jne     5f
1:      lodsb                           # a name, its NUL included
        stosb
        inc     %cx
        test    %al, %al
        jz      5f
        cmp     $128, %cx
        jb      1b
        jmp     5f
3:      pop     %ax
        pop     %cx
        push    %cx
        push    %ax
        cmp     $LOG_DATA_MOST, %cx
        jbe     4f
        mov     $LOG_DATA_MOST, %cx
4:      push    %cx
        rep movsb
        pop     %cx
5:      push    %di
        mov     %cs:log_length_at, %di
        mov     %cx, %es:(%di)
        pop     %di
        mov     %di, %cs:log_end
9:      pop     %ax
        pop     %cx
        pop     %si
        pop     %di
        pop     %es
        popf
        ret

write_call_log:
        cmpw    $0, log_segment
        je      2f
        mov     $log_file, %dx
        xor     %cx, %cx
        mov     $0x3C, %ah
        int     $0x21
        jc      2f
        mov     %ax, %bx
        # The first record is the harness's own EXEC, which is taken off as in the counts.
        push    %ds
        mov     log_end, %cx
        sub     $14, %cx
        mov     log_segment, %ds
        mov     $14, %dx
        mov     $0x40, %ah
        int     $0x21
        pop     %ds
        mov     $0x3E, %ah
        int     $0x21
2:      ret

# Function 0Ch under /A: DOS discards the typed keys (0Ch with AL = 0 reads nothing), then the
# key goes into the BIOS buffer and the call goes on as the function in AL.
key_wait:
        push    %ax
        mov     $0x0C00, %ax
        pushf
        lcallw  *%cs:old_int21
        mov     %cs:answer_key, %ax
        call    type_key
        pop     %ax
        mov     %al, %ah
        ljmpw   *%cs:old_int21

# ---------------------------------------------------------------------------------------------
# The memory hole of /H.

# Lays out the free memory: a free block of 40h paragraphs for the environment, a held
# paragraph, the free hole, and the wall, held, over the rest; fills the wall's first 64 KB
# with the pattern, then takes the first view of the chain. CF set when DOS had too little.
# The held paragraph is what is left of the largest block once cut down, so that it lies
# right before the hole and no gap lower down takes it.
make_hole:
        mov     $0x40, %bx
        mov     $0x48, %ah
        int     $0x21
        jc      1f
        mov     %ax, environment_block
        mov     $0xFFFF, %bx
        mov     $0x48, %ah
        int     $0x21
        mov     $0x48, %ah
        int     $0x21
        jc      1f
        push    %es
        mov     %ax, %es
        mov     $1, %bx
        mov     $0x4A, %ah
        int     $0x21
        pop     %es
        jc      1f
        mov     hole_paragraphs, %bx
        mov     $0x48, %ah
        int     $0x21
        jc      1f
        mov     %ax, hole_block
        push    %es
        mov     %ax, %es
        xor     %di, %di
        mov     hole_paragraphs, %cx
        shl     $3, %cx
        mov     $PATTERN, %ax
        rep stosw
        pop     %es
        mov     $0xFFFF, %bx
        mov     $0x48, %ah
        int     $0x21                   # fails; BX: the largest block left
        mov     %bx, wall_paragraphs
        mov     $0x48, %ah
        int     $0x21
        jc      1f
        mov     %ax, wall_block
        call    wall_words
        push    %es
        mov     wall_block, %es
        xor     %di, %di
        mov     $PATTERN, %ax
        rep stosw
        pop     %es
        mov     hole_block, %ax
        call    free_block
        mov     environment_block, %ax
        call    free_block
        mov     $mcb_before, %di
        call    view_chain
        mov     $0xFFFF, %bx
        mov     $0x48, %ah
        int     $0x21
        mov     %bx, largest_free
        clc
        ret
1:      stc
        ret

        .set    PATTERN, 0xA55A

# CX: the words of the wall to fill and check, its first 64 KB at most.
wall_words:
        mov     $0x8000, %cx
        cmpw    $0x1000, wall_paragraphs
        jae     1f
        mov     wall_paragraphs, %cx
        shl     $3, %cx
1:      ret

free_block:
        push    %es
        mov     %ax, %es
        mov     $0x49, %ah
        int     $0x21
        pop     %es
        ret

# Writes type, owner and size of every memory control block, 5 bytes each, to DI, at most
# MCB_MOST of them, and their count to the word before. An allocation that cannot succeed
# first lets DOS join the free blocks next to each other.
        .set    MCB_MOST, 48
view_chain:
        push    %es
        push    %di                     # the count goes here
        mov     $0xFFFF, %bx
        mov     $0x48, %ah
        int     $0x21
        mov     $0x52, %ah
        int     $0x21
        mov     %es:-2(%bx), %ax        # the first memory control block
        add     $2, %di
        xor     %cx, %cx
1:      mov     %ax, %es
        mov     %es:0, %bl
        mov     %bl, (%di)
        mov     %es:1, %bx
        mov     %bx, 1(%di)
        mov     %es:3, %bx
        mov     %bx, 3(%di)
        add     $5, %di
        inc     %cx
        cmpb    $'Z', %es:0
        je      2f
        cmp     $MCB_MOST, %cx
        jae     2f
        add     %es:3, %ax
        inc     %ax
        jmp     1b
2:      pop     %di
        mov     %cx, (%di)
        pop     %es
        ret

# After the run: how far down the stack reached, the wall's pattern and the chain. DOSBox's loader itself writes the six bytes
# at FFFAh of a .COM's segment, wherever the block ends (a 0 word for the return to the PSP,
# under the address that it starts the program at): those alone are left out.
check_memory:
        push    %es
        mov     hole_paragraphs, %ax
        mov     $4, %cl
        shl     %cl, %ax                # the top of the block
        mov     %ax, stack_lowest
        mov     stack_floor, %di
        test    %di, %di
        jz      5f
        cmp     %ax, %di
        jae     5f
        mov     %ax, %cx
        sub     %di, %cx
        shr     $1, %cx
        mov     hole_block, %es
        mov     $PATTERN, %ax
        repe scasw
        je      5f
        sub     $2, %di
        mov     %di, stack_lowest
5:      mov     hole_block, %ax
        add     $0x1000, %ax
        sub     wall_block, %ax
        jbe     4f                      # FFFEh lies below the wall's data
        cmp     $0x1000, %ax
        ja      4f
        mov     wall_block, %es
        dec     %ax
        mov     $4, %cl
        shl     %cl, %ax
        mov     %ax, %di
        movw    $PATTERN, %es:0xA(%di)
        movw    $PATTERN, %es:0xC(%di)
        movw    $PATTERN, %es:0xE(%di)
4:      call    wall_words
        mov     wall_block, %es
        xor     %di, %di
        mov     $PATTERN, %ax
        repe scasw
        je      1f
        movb    $1, memory_after_changed
1:      pop     %es
        # The wall's own control block, which a write past the hole would meet first.
        mov     $mcb_after, %di
        call    view_chain
        mov     mcb_before, %cx
        cmp     mcb_after, %cx
        jne     2f
        mov     %cx, %ax
        mov     $5, %bl
        mul     %bl
        mov     %ax, %cx
        mov     $mcb_before + 2, %si
        mov     $mcb_after + 2, %di
        push    %es
        push    %ds
        pop     %es
        repe cmpsb
        pop     %es
        je      3f
2:      movb    $1, chain_changed
3:      ret

# Whatever DOS still holds to be read from the keyboard (a scan code after a 00, say) is noted,
# then taken. Only where standard input is the console: NUL, say, is always ready.
drain_dos_input:
        mov     $0x4400, %ax
        xor     %bx, %bx
        int     $0x21
        jc      2f
        and     $0x81, %dl
        cmp     $0x81, %dl
        jne     2f
        mov     $16, %cx
1:      mov     $0x0B, %ah
        int     $0x21
        test    %al, %al
        jz      2f
        movb    $1, dos_key_pending
        mov     $0x06, %ah
        mov     $0xFF, %dl
        int     $0x21
        loop    1b
2:      ret

# ---------------------------------------------------------------------------------------------

        .section .data.harness,"aw",@progbits
usage_text:
        .ascii  "HARNESS [/Mmm] [/Prr,cc] [/F] [/K] [/T] [/B] [/L] [/Akkkk] [/Hpppp [/Sssss]]"
        .ascii  " [/Xff,nn,cc,aa,tttt,ee]... PROGRAM\r\n$"
row_text:
        .ascii  "ROW "
screen_file:
        .asciz  "SCREEN.DAT"
log_file:
        .asciz  "CALLS.DAT"
video_mode:     .byte 3
start_row:      .byte 0
start_column:   .byte 0
fill_rows:      .byte 0
keep_keys:      .byte 0
break_on:       .byte 0
type_ahead:     .byte 0
log_on:         .byte 0
drive:          .byte 2
rule_count:     .byte 0
counting:       .byte 0
extended_pending: .byte 0
extended_next_only: .byte 0
extended_answer: .word 0
firing_rule:    .word 0
saved_ss:       .word 0
saved_sp:       .word 0
old_int1c:      .long 0
old_int21:      .long 0
answer_key:     .word 0
answer_key_on:  .byte 0
        .balign 2
hole_paragraphs: .word 0
log_segment:    .word 0
log_end:        .word 0
log_length_at:  .word 0
stack_floor:    .word 0
environment_block: .word 0
hole_block:     .word 0
wall_block:     .word 0
wall_paragraphs: .word 0
        .balign 2
rules:          .fill 4 * 16, 1, 0
call_counts:    .fill 256, 2, 0

# A device header for BP:SI; only its attribute word changes from rule to rule.
device_header:
        .word   0xFFFF, 0xFFFF          # next driver
device_attribute:
        .word   0
        .word   0, 0                    # strategy, interrupt
        .ascii  "DEVICE  "

exec_block:
        .word   0                       # the harness's environment
        .word   empty_tail
exec_tail_segment:
        .word   0
        .word   0x5C
exec_fcb1_segment:
        .word   0
        .word   0x6C
exec_fcb2_segment:
        .word   0
empty_tail:
        .byte   0, 0x0D

header:
header_columns: .byte 0
header_rows:    .byte 0
header_cursor_row: .byte 0
header_cursor_column: .byte 0
exec_error:     .word 0
exit_code:      .byte 0
termination_type: .byte 0
returned_count: .byte 0
returned_answers: .fill 6, 1, 0
break_after:    .byte 0
typed_ahead_left: .byte 0
dos_key_pending: .byte 0
largest_free:   .word 0
memory_after_changed: .byte 0
chain_changed:  .byte 0
stack_lowest:   .word 0
        .fill   8, 1, 0

program_path:   .fill 80, 1, 0
program_path_end:

        .balign 2
mcb_before:     .fill 2 + 5 * MCB_MOST, 1, 0
mcb_after:      .fill 2 + 5 * MCB_MOST, 1, 0

        .balign 2
        .fill   1024, 1, 0
stack_top:
