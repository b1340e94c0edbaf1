#!/usr/bin/env bash
# The bash completion of korvel, as bash runs it: sourced, then called with
# the words of a command line.
#   CompletionTest.sh KORVEL_BINARY COMPLETION_SCRIPT
set -u
korvel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
PATH=$(dirname "$korvel"):$PATH
# shellcheck source=/dev/null
source "$2" || exit 1

passed=0 failed=0
check() {  # check WHAT GOT EXPECTED
    if [[ $2 == "$3" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n  got      [%s]\n  expected [%s]\n' "$1" "$2" "$3"
    fi
}

# The completions of the last word of "$@", sorted, on one line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _korvel korvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -s -d ' ' -
}

check "complete -p korvel" "$(complete -p korvel)" "complete -F _korvel korvel"

# The long options offered are those on the option lines of --help, with "="
# where a value follows.
help_options=$("$korvel" --help | grep -e '^  -' | sed -e 's/^  //' -e 's/  .*//' |
    grep -o -E -e '--[a-z-]+=?' | sort | paste -s -d ' ' -)
for option in --stat= --align= --lenient --version; do
    [[ " $help_options " == *" $option "* ]] || check "--help lists $option" "$help_options" "... $option ..."
done
check "korvel --" "$(complete_words korvel --)" "$help_options"
check "korvel --st" "$(complete_words korvel --st)" "--stat= --step="
check "korvel --lenient --di" "$(complete_words korvel --lenient --di)" "--digits="
check "korvel --missing=" "$(complete_words korvel --missing =)" "nodata"
check "korvel --stat=me" "$(complete_words korvel --stat = me)" "mean median"
check "korvel --align=" "$(complete_words korvel --align =)" "first last middle"

# The values the completion offers are the ones korvel takes: the named
# statistics, and two percentiles as examples of pP.
check "--stat values" "$(complete_words korvel --stat = '' | tr ' ' '\n' | sort | paste -s -d ' ' -)" \
    "$({ "$korvel" --stat=x | sed -e 's/.*must be //' -e 's/,//g' -e 's/ or / /' | tr ' ' '\n'; echo p10; echo p90; } |
        sort | paste -s -d ' ' -)"
for value in p10 p90; do
    taken=$("$korvel" --stat=$value)
    [[ $taken == Usage:* ]] || check "--stat=$value is taken" "$taken" "Usage: ..."
done
check "korvel --weights=" "$(complete_words korvel --weights =)" "triangular"
taken=$("$korvel" --weights=triangular)
[[ $taken == Usage:* ]] || check "--weights=triangular is taken" "$taken" "Usage: ..."
check "--align values" "$(complete_words korvel --align = '')" \
    "$("$korvel" --align=x | sed -e 's/.*must be //' -e 's/,//g' -e 's/ or / /' | tr ' ' '\n' | sort | paste -s -d ' ' -)"
check "--edges values" "$(complete_words korvel --edges = '')" \
    "$("$korvel" --edges=x | sed -e 's/.*must be //' -e 's/,//g' -e 's/ or / /' | tr ' ' '\n' | sort | paste -s -d ' ' -)"
check "korvel --ci" "$(complete_words korvel --ci)" "--circular"

# The positional arguments, in a folder with a numbered series.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir out series
for n in 1 2 3 10; do : >"rain_$n.asc"; done
: >notes.txt
: >"series/t_007.grd"
check "file_prefix" "$(complete_words korvel '')" "out rain_ series"
check "file_prefix ra" "$(complete_words korvel ra)" "rain_"
check "file_prefix in a folder" "$(complete_words korvel series/)" "series/t_"
check "file_prefix after options" "$(complete_words korvel --jobs = 2 --lenient r)" "rain_"
check "file_prefix after --" "$(complete_words korvel -- r)" "rain_"
check "start_num" "$(complete_words korvel rain_ '')" "1"
check "start_num after options" "$(complete_words korvel --stat = sum --lenient rain_ '')" "1"
check "end_num" "$(complete_words korvel rain_ 1 '')" "10"
check "end_num of zero-padded names" "$(complete_words korvel series/t_ 7 '')" "7"
check "file_suffix" "$(complete_words korvel rain_ 1 10 '')" ".asc"
check "file_suffix .g" "$(complete_words korvel series/t_ 7 7 .g)" ".grd"
check "window_size" "$(complete_words korvel rain_ 1 10 .asc '')" ""
check "output_prefix" "$(complete_words korvel rain_ 1 10 .asc 3 o)" "out"
check "output_suffix" "$(complete_words korvel rain_ 1 10 .asc 3 out/avg_ '')" ".asc"
check "round" "$(complete_words korvel rain_ 1 10 .asc 3 out/avg_ .asc '')" "N Y"
check "options after the arguments" "$(complete_words korvel rain_ 1 10 .asc 3 out/avg_ .asc --st)" "--stat= --step="
check "round after an option among the arguments" "$(complete_words korvel rain_ 1 --lenient 10 .asc 3 out/avg_ .asc '')" "N Y"
check "round after -j N" "$(complete_words korvel rain_ 1 10 -j 2 .asc 3 out/avg_ .asc '')" "N Y"
check "a negative start_num is an argument" "$(complete_words korvel rain_ -1 '')" "10"
check "no options after --" "$(complete_words korvel -- rain_ 1 10 .asc 3 out/avg_ .asc --)" ""

# Each argument is offered only what fits it: the projection and GDAL files
# beside the grids give no prefix, number or suffix, and --projection offers
# projection files (and folders).
mkdir prj
for n in 1 2 3 10; do : >"rain_$n.prj"; done
: >rain_11.PRJ
: >rain_2.asc.aux.xml
: >utm32.prj
: >prj/laea.prj
check "no suffix of projection files" "$(complete_words korvel rain_ 1 10 '')" ".asc"
check "no number of projection files only" "$(complete_words korvel rain_ 1 '')" "10"
check "no prefix of projection files" "$(complete_words korvel u)" ""
check "--projection=" "$(complete_words korvel --projection = '')" "out prj rain_1.prj rain_10.prj rain_11.PRJ rain_2.prj rain_3.prj series utm32.prj"
check "--projection= in a folder" "$(complete_words korvel --projection = prj/)" "prj/laea.prj"
check "--progress=" "$(complete_words korvel --progress = '')" "always auto never"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
