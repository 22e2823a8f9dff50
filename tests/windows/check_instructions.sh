#!/usr/bin/env bash
# Checks every instruction of each 32-bit Windows program, the C run time and the C++ library
# linked into it included, against the processor that README.TXT states on its line
# "Processor for the 32-bit programs:": that no instruction needs a later processor, and that
# the stated processor is no later than the instructions need, so that the statement turns no
# sysop away for nothing. A 64-bit program must run on every x86-64 processor: nothing beyond
# SSE2. The programs are read unstripped, so that each instruction's
# function is known: data that sits among the code (exception tables, the constructor lists)
# is not read as instructions, and the few functions that use an instruction only after CPUID
# has said that the processor has it are known by name.
# Usage: check_instructions.sh OBJDUMP README.TXT PROGRAM.exe...
set -euo pipefail
objdump=$1
readme=$2
shift 2

# The processors a statement may name, oldest first; each has the instructions of those before
# it and the group of its own. A group that none of these has (SSE3 and later, the 64-bit
# extras) is "later".
processors=(386 486 Pentium 'Pentium Pro' 'Pentium II' 'Pentium III' 'Pentium 4')
groups=(i386 i486 pentium p6 p2 sse sse2)

stated_line=$(grep -m1 '^Processor for the 32-bit programs: ' "$readme" | tr -d '\r') ||
  { echo "$readme has no line \"Processor for the 32-bit programs:\""; exit 1; }
stated=""
# The longest name that the line names first: "Pentium Pro" before "Pentium".
for ((i = ${#processors[@]} - 1; i >= 0; i--)); do
  if [[ $stated_line =~ ^Processor\ for\ the\ 32-bit\ programs:\ an?\ ${processors[i]}\ or\ later ]]; then
    stated=$i
    break
  fi
done
[ -n "$stated" ] || { echo "README.TXT names no processor this check knows: $stated_line"; exit 1; }

failed=0
for program in "$@"; do
  name=$(basename "$program")
  case $("$objdump" -f "$program") in
    *"file format pei-i386"*) bits=32 ;;
    *"file format pei-x86-64"*) bits=64 ;;
    *) echo "$name: not a 32-bit or 64-bit Windows program"; exit 1 ;;
  esac
  # Each instruction's group, with its function, as "GROUP FUNCTION MNEMONIC".
  used=$("$objdump" -d --no-show-raw-insn "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { function_name = substr($2, 2, length($2) - 3); next }
    # Data among the code.
    function_name == ".gcc_except_table" || function_name ~ /^__[CD]TOR_LIST__$/ { next }
    /^ +[0-9a-f]+:\t/ {
      text = substr($0, index($0, "\t") + 1)
      n = split(text, word, /[ \t]+/)
      first = 1
      # Prefixes: the instruction is the word after them.
      while (first < n && word[first] ~ /^(lock|rep|repz|repe|repnz|repne|data16|addr16|[c-gs]s|bnd|notrack)$/)
        first++
      mnemonic = word[first]
      operands = ""
      for (i = first + 1; i <= n; i++) operands = operands " " word[i]
      group = "i386"
      if (mnemonic ~ /^(bswap|cmpxchg|xadd|invd|wbinvd|invlpg)$/) group = "i486"
      else if (mnemonic ~ /^(cpuid|cmpxchg8b|rdtsc|rdmsr|wrmsr|rsm)$/) group = "pentium"
      else if (mnemonic ~ /^(cmov[a-z]+|fcmov[a-z]+|f(u)?comip?|rdpmc)$/) group = "p6"
      # The long NOP (0F 1F) came with the Pentium Pro too.
      else if (mnemonic ~ /^nop[wl]$/) group = "p6"
      else if (mnemonic ~ /^(fxsave|fxrstor|sysenter|sysexit)$/ || operands ~ /%mm[0-7]/ ||
               mnemonic == "emms") group = "p2"
      else if (operands ~ /%[yz]mm/ || mnemonic ~ /^v/ && operands ~ /%xmm/) group = "later"
      else if (mnemonic ~ /^(rdrand|rdseed|popcnt|lzcnt|movbe|crc32|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|rorx|sarx|shlx|shrx|mulx|adcx|adox|monitor|mwait|fisttp[a-z]*|lddqu|movddup|movs[hl]dup|h(add|sub)p[sd]|addsubp[sd]|pshufb|palignr|ptest|pcmp[ei]str[im]|round[ps][sd]|pmovsx[a-z]+|pmovzx[a-z]+)$/)
        group = "later"
      else if (operands ~ /%xmm/ || mnemonic ~ /^(ldmxcsr|stmxcsr|sfence|prefetch[a-z0-9]*)$/)
        group = "sse"
      # GCC writes BSF with a REP prefix, which processors before BMI read as BSF itself; for the
      # nonzero operands it is given both answer the same. PAUSE is a NOP with a REP prefix,
      # and UD2 traps on every processor, as it is meant to.
      print group, function_name, mnemonic
    }')
  # Where libstdc++s random device picks RDRAND or RDSEED, it has asked CPUID first; the
  # programs never start it.
  guarded='^[^ ]+ [^ ]*(random_device|__x86_rdrand|__x86_rdseed)[^ ]* '
  unguarded=$(grep -vE "$guarded" <<<"$used")
  needed=0
  for ((i = 0; i < ${#groups[@]}; i++)); do
    if grep -q "^${groups[i]} " <<<"$unguarded"; then needed=$i; fi
  done
  later=$(grep '^later ' <<<"$unguarded" | sort -u | head -5 || true)
  if [ -n "$later" ]; then
    echo "$name uses instructions that none of the processors above has:"
    echo "$later"
    failed=1
  fi
  own=$(grep "^${groups[needed]} " <<<"$unguarded" || true)
  if [ "$bits" = 64 ]; then
    [ -n "$later" ] || echo "$name: every instruction runs on any x86-64 processor"
  elif [ "$needed" -gt "$stated" ]; then
    echo "$name needs a ${processors[needed]}; README.TXT states a ${processors[stated]}:"
    sort <<<"$own" | uniq -c | sort -rn | head -5
    failed=1
  elif [ "$needed" -lt "$stated" ]; then
    echo "$name needs only a ${processors[needed]}; README.TXT states a ${processors[stated]}"
    failed=1
  else
    echo "$name: every instruction runs on a ${processors[stated]}" \
      "($(wc -l <<<"$own") of them need one)"
  fi
done
[ "$failed" = 0 ] || exit 1
echo "instructions ok"
