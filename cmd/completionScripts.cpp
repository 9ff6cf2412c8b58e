// The shell scripts that `kelv completion` prints.
#include "cmd/completionScripts.h"

namespace kelv::cmd {
namespace {

// Bash splits words at '=' and ':' too (COMP_WORDBREAKS), so the words are joined again
// where no blank separates them ("--catalog=x", "arn:aws:..."), and the part of a candidate
// before the piece bash replaces is cut off again.
constexpr std::string_view kBash = R"bash(# bash completion for kelv
#
#   source <(kelv completion bash)                       # this shell only
#   kelv completion bash > ~/.local/share/bash-completion/completions/kelv

_kelv_words() {
  local i word stripped rest=${COMP_LINE:0:COMP_POINT}
  _kelv_line=()
  for ((i = 0; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    stripped=${rest#"${rest%%[![:space:]]*}"}
    # The word under the cursor: only what stands before the cursor.
    ((i == COMP_CWORD)) && word=$stripped _kelv_piece=$stripped
    if ((i > 0 && ${#stripped} == ${#rest})) &&
      [[ $word == [=:]* || ${_kelv_line[-1]} == *[=:] ]]; then
      _kelv_line[-1]+=$word
    else
      _kelv_line+=("$word")
    fi
    rest=${stripped#"$word"}
  done
}

_kelv() {
  local _kelv_line _kelv_piece out directive cur lead line
  _kelv_words
  cur=${_kelv_line[-1]}
  # After a word break itself ("--catalog=", "arn:") bash replaces the empty text after it.
  [[ $_kelv_piece == *[!=:]* ]] || _kelv_piece=
  lead=${cur%"$_kelv_piece"}
  COMPREPLY=()
  out=$("${_kelv_line[0]}" __complete -- "${_kelv_line[@]:1}" 2>/dev/null) || return 0
  directive=${out##*$'\n'}
  [[ $directive == :* ]] || return 0
  directive=${directive#:}
  [[ $out == *$'\n'* ]] && out=${out%$'\n'*} || out=
  if ((directive & 8)); then
    compopt -o default 2>/dev/null
    return 0
  fi
  while IFS= read -r line; do
    line=${line%%$'\t'*}
    [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("${line#"$lead"}")
  done <<<"$out"
  if ((${#COMPREPLY[@]} == 0 && directive == 0)); then
    compopt -o default 2>/dev/null
  fi
  return 0
}

complete -F _kelv kelv
)bash";

// zsh keeps "--name=value" in one word; a file name after "=" is completed past it.
constexpr std::string_view kZsh = R"zsh(#compdef kelv
# zsh completion for kelv
#
#   source <(kelv completion zsh)                        # this shell (after compinit)
#   kelv completion zsh > "${fpath[1]}/_kelv"            # every new shell

_kelv() {
  local out directive line word
  local -a lines candidates
  out=$("${words[1]}" __complete -- "${(@Q)words[2,CURRENT]}" 2>/dev/null) || return 1
  lines=("${(@f)out}")
  directive=${lines[-1]}
  [[ $directive == :* ]] || return 1
  directive=${directive#:}
  lines=("${(@)lines[1,-2]}")
  if (( directive & 8 )); then
    [[ $PREFIX == --*=* ]] && compset -P '*='
    _files
    return
  fi
  for line in "${lines[@]}"; do
    [[ -n $line ]] || continue
    word=${line%%$'\t'*}
    word=${word//:/\\:}
    if [[ $line == *$'\t'* ]]; then
      candidates+=("$word:${line#*$'\t'}")
    else
      candidates+=("$word")
    fi
  done
  if (( ${#candidates} )); then
    _describe 'kelv' candidates
  elif (( directive == 0 )); then
    _files
  fi
}

if [[ $funcstack[1] == _kelv ]]; then
  _kelv "$@"
else
  compdef _kelv kelv
fi
)zsh";

// The last output line is the directive; `string replace` fails when it has no colon, which ends
// the completion quietly. Since `complete -f` turns fish's own file names off, the function lists
// them itself, for bit 8 or for directive 0 without candidates. For `--file=ap` the lead is
// `--file=` and the path search gets `ap`, giving `--file=app.yaml`. The group in the lead's
// pattern is optional so that a plain `ap` still matches and yields an empty lead; without a
// match, `string replace` would return `ap` itself and double it.
constexpr std::string_view kFish = R"fish(# fish completion for kelv
#
#   kelv completion fish | source                        # this shell only
#   kelv completion fish > ~/.config/fish/completions/kelv.fish

function __kelv_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l out ($program __complete -- $tokens $current 2>/dev/null)
    or return 0
    set -l directive (string replace -r -- '^:' '' $out[-1])
    or return 0
    set -e out[-1]
    if test (math "bitand($directive, 8)") -ne 0; or begin
            test (count $out) -eq 0; and test $directive -eq 0
        end
        set -l lead (string replace -r -- '^(--[^=]*=)?.*$' '$1' $current)
        for path in (__fish_complete_path (string replace -r -- '^--[^=]*=' '' $current))
            echo $lead$path
        end
        return 0
    end
    printf '%s\n' $out
end

complete -c kelv -f -a '(__kelv_complete)'
)fish";

}  // namespace

// The comparison is exact, so "Bash" gets the empty view. The views point at string literals,
// which live as long as the program; nothing is copied and the caller frees nothing.
std::string_view completionScript(std::string_view shell) {
  // For `kelv raw --method=P` bash passes the pieces around "=" apart. The script joins them to
  // `--method=P`, and of an answer `--method=POST` it hands back only `POST`, because bash
  // replaces only the `P`.
  if (shell == "bash") return kBash;
  // The literal must begin with its `#compdef` line: compinit looks for that tag on the first line
  // of a file in fpath.
  if (shell == "zsh") return kZsh;
  if (shell == "fish") return kFish;
  // `kelv completion` does not get here, since its argument rule admits just the three names
  // above.
  return {};
}

}  // namespace kelv::cmd
