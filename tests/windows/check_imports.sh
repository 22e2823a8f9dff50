#!/usr/bin/env bash
# Checks each Windows program against the oldest Windows that README.TXT states on its line
# "Minimum system:": that it imports only what every Windows has (KERNEL32 and msvcrt), so that
# it needs no DLL beside it; that it imports no function which the table below knows to be
# newer than the stated Windows; that the stated Windows is no newer than the newest of its
# imports needs, so that the statement turns no sysop away for nothing; and that its PE
# headers name that Windows as the oldest to load it.
# Usage: check_imports.sh OBJDUMP README.TXT PROGRAM.exe...
set -euo pipefail
objdump=$1
readme=$2
shift 2

# The Windows versions a statement may name, as the NT versions their PE headers carry.
windows_names=('XP Professional x64' 'XP x64' 'Server 2003' 'NT 4.0' 2000 XP Vista 8.1 7 8 10 11)
declare -A windows_version=(['XP Professional x64']=5.2 ['XP x64']=5.2 ['Server 2003']=5.2
  ['NT 4.0']=4.0 [2000]=5.0 [XP]=5.1 [Vista]=6.0 [7]=6.1 [8]=6.2 [8.1]=6.3 [10]=10.0 [11]=10.0)
# Every x64 Windows is NT 5.2 or later; the 32-bit programs take the oldest Windows NT (4.0)
# unless an import needs a later one.
declare -A oldest_for=([32]=4.0 [64]=5.2)

# Each line: a DLL, a function of it, and the first Windows (as NT version) that has that
# function. Functions not listed are taken to be as old as Windows NT 4.0. New ones come in
# through MinGW-w64's run time and libraries (the posix thread model's libwinpthread imports
# GetTickCount64, for one) as much as through the programs' own calls.
needs=$(
  cat <<'EOF'
kernel32.dll GetFileSizeEx 5.0
kernel32.dll SetFilePointerEx 5.0
kernel32.dll IsDBCSLeadByteEx 5.0
kernel32.dll GetLongPathNameW 5.0
kernel32.dll CreateHardLinkW 5.0
kernel32.dll GlobalMemoryStatusEx 5.0
kernel32.dll MoveFileWithProgressW 5.0
kernel32.dll ReplaceFileW 5.0
kernel32.dll VerifyVersionInfoW 5.0
kernel32.dll CreateTimerQueueTimer 5.0
kernel32.dll QueueUserWorkItem 5.0
kernel32.dll AddVectoredExceptionHandler 5.1
kernel32.dll RemoveVectoredExceptionHandler 5.1
kernel32.dll RtlCaptureContext 5.1
kernel32.dll RtlCaptureStackBackTrace 5.1
kernel32.dll GetModuleHandleExA 5.1
kernel32.dll GetModuleHandleExW 5.1
kernel32.dll AttachConsole 5.1
kernel32.dll GetConsoleProcessList 5.1
kernel32.dll GetNativeSystemInfo 5.1
kernel32.dll GetSystemTimes 5.1
kernel32.dll SetDllDirectoryW 5.1
kernel32.dll IsWow64Process 5.1
kernel32.dll CheckRemoteDebuggerPresent 5.1
kernel32.dll GetProcessId 5.1
kernel32.dll InitializeSListHead 5.1
kernel32.dll InterlockedPushEntrySList 5.1
kernel32.dll InterlockedPopEntrySList 5.1
kernel32.dll GetLogicalProcessorInformation 5.1
kernel32.dll FlsAlloc 5.2
kernel32.dll FlsFree 5.2
kernel32.dll FlsGetValue 5.2
kernel32.dll FlsSetValue 5.2
kernel32.dll GetTickCount64 6.0
kernel32.dll InitializeSRWLock 6.0
kernel32.dll AcquireSRWLockExclusive 6.0
kernel32.dll AcquireSRWLockShared 6.0
kernel32.dll ReleaseSRWLockExclusive 6.0
kernel32.dll ReleaseSRWLockShared 6.0
kernel32.dll InitializeConditionVariable 6.0
kernel32.dll SleepConditionVariableCS 6.0
kernel32.dll SleepConditionVariableSRW 6.0
kernel32.dll WakeConditionVariable 6.0
kernel32.dll WakeAllConditionVariable 6.0
kernel32.dll InitOnceExecuteOnce 6.0
kernel32.dll InitOnceBeginInitialize 6.0
kernel32.dll InitOnceComplete 6.0
kernel32.dll InitializeCriticalSectionEx 6.0
kernel32.dll CreateEventExA 6.0
kernel32.dll CreateEventExW 6.0
kernel32.dll CreateMutexExW 6.0
kernel32.dll CreateSemaphoreExW 6.0
kernel32.dll CreateSymbolicLinkW 6.0
kernel32.dll GetFinalPathNameByHandleW 6.0
kernel32.dll GetFileInformationByHandleEx 6.0
kernel32.dll SetFileInformationByHandle 6.0
kernel32.dll CancelIoEx 6.0
kernel32.dll QueryFullProcessImageNameW 6.0
kernel32.dll GetLocaleInfoEx 6.0
kernel32.dll LCMapStringEx 6.0
kernel32.dll CompareStringEx 6.0
kernel32.dll GetUserDefaultLocaleName 6.0
kernel32.dll GetErrorMode 6.0
kernel32.dll GetConsoleScreenBufferInfoEx 6.0
kernel32.dll GetCurrentConsoleFontEx 6.0
kernel32.dll FlushProcessWriteBuffers 6.0
kernel32.dll CreateThreadpoolWork 6.0
kernel32.dll TryAcquireSRWLockExclusive 6.1
kernel32.dll TryAcquireSRWLockShared 6.1
kernel32.dll GetActiveProcessorCount 6.1
kernel32.dll GetLogicalProcessorInformationEx 6.1
kernel32.dll QueryUnbiasedInterruptTime 6.1
kernel32.dll GetSystemTimePreciseAsFileTime 6.2
kernel32.dll CreateFile2 6.2
kernel32.dll GetCurrentThreadStackLimits 6.2
kernel32.dll SetDefaultDllDirectories 6.2
kernel32.dll SetThreadDescription 10.0
kernel32.dll GetThreadDescription 10.0
msvcrt.dll ___lc_codepage_func 5.1
msvcrt.dll ___mb_cur_max_func 5.1
msvcrt.dll _aligned_malloc 5.1
msvcrt.dll _vscprintf 5.1
msvcrt.dll _get_output_format 6.0
msvcrt.dll _set_errno 6.0
msvcrt.dll _get_errno 6.0
EOF
)
# msvcrt's functions with a _s end came with Windows Vista.
newest_s_function=6.0

# version_of VERSION: 5.2 -> 502, to compare as numbers.
version_of() { echo $((${1%%.*} * 100 + ${1#*.})); }

# stated_minimum BITS: the NT version that README.TXT's "Minimum system:" line names for the
# 32-bit or 64-bit programs. The line is read in parts (between commas, semicolons or "and");
# a part that says "32-bit" or "64-bit" is for those programs only, one that says neither is
# for both; each part's first Windows name counts.
stated_minimum() {
  local line part names version any="" own=""
  line=$(grep -m1 '^Minimum system:' "$readme" | tr -d '\r') ||
    { echo "$readme has no line \"Minimum system:\"" >&2; return 1; }
  line=${line#Minimum system:}
  line=${line// and /,}
  # Any of the names, as one pattern; a match is the leftmost and, there, the longest.
  names=$(printf '%s|' "${windows_names[@]}")
  names=${names%|}
  names=${names//./\\.}
  while IFS= read -r part; do
    [[ $part =~ Windows\ ($names)($|[^0-9.]) ]] || continue
    version=${windows_version[${BASH_REMATCH[1]}]}
    if [[ $part == *"$1-bit"* ]]; then
      own=${own:-$version}
    elif [[ $part != *-bit* ]]; then
      any=${any:-$version}
    fi
  done < <(tr ',;' '\n\n' <<<"$line")
  [ -n "$own$any" ] ||
    { echo "$readme names no Windows for the $1-bit programs: $line" >&2; return 1; }
  version=${own:-$any}
  # No x64 Windows is older than NT 5.2: "Windows XP" for a 64-bit program is XP x64.
  if [ "$(version_of "$version")" -lt "$(version_of "${oldest_for[$1]}")" ] && [ "$1" = 64 ]; then
    version=${oldest_for[64]}
  fi
  echo "$version"
}

failed=0
for program in "$@"; do
  header=$("$objdump" -p "$program")
  case $header in
    *"file format pei-i386"*) bits=32 ;;
    *"file format pei-x86-64"*) bits=64 ;;
    *) echo "$program: not a 32-bit or 64-bit Windows program"; exit 1 ;;
  esac
  stated=$(stated_minimum "$bits")
  name=$(basename "$program")

  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$header" | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
  if [ "$dlls" != "kernel32.dll msvcrt.dll " ]; then
    echo "$name imports from: $dlls"
    failed=1
  fi

  # DLL function, for every import: the table's lines follow a "DLL Name:" line, with the
  # function's name last.
  imports=$(awk '/^[[:space:]]*DLL Name: / { dll = tolower($3); next }
    /^[[:space:]]*$/ { dll = "" }
    dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[^[:space:]]+$/ {
      print dll, $3
    }' <<<"$header")
  oldest=${oldest_for[$bits]}
  while read -r dll function; do
    needed=$(awk -v d="$dll" -v f="$function" '$1 == d && $2 == f { print $3 }' <<<"$needs")
    if [ -z "$needed" ] && [ "$dll" = msvcrt.dll ] && [[ $function == *_s ]]; then
      needed=$newest_s_function
    fi
    [ -n "$needed" ] || continue
    if [ "$(version_of "$needed")" -gt "$(version_of "$stated")" ]; then
      echo "$name imports $function ($dll), which needs NT $needed; README.TXT states NT $stated"
      failed=1
    fi
    if [ "$(version_of "$needed")" -gt "$(version_of "$oldest")" ]; then
      oldest=$needed
    fi
  done <<<"$imports"
  [ -n "$imports" ] || { echo "$name: no imports read"; failed=1; }
  if [ "$(version_of "$oldest")" -lt "$(version_of "$stated")" ]; then
    echo "$name: its imports need only NT $oldest, older than the NT $stated that README.TXT states"
    failed=1
  fi

  for field in OSystemVersion SubsystemVersion; do
    major=$(awk -v f="Major$field" '$1 == f { print $2 }' <<<"$header")
    minor=$(awk -v f="Minor$field" '$1 == f { print $2 }' <<<"$header")
    if [ "$major.$minor" != "$stated" ]; then
      echo "$name: its PE header's $field is $major.$minor, README.TXT states NT $stated"
      failed=1
    fi
  done
  [ "$failed" = 1 ] || echo "$name ($bits-bit): imports and headers fit NT $stated"
done
[ "$failed" = 0 ] || exit 1
echo "imports ok"
