# bash completion for tunewright

# Adds the names compgen KIND (-f files, -d folders) gives for the current
# word, one reply per name, spaces and all; readline then quotes them and adds
# a slash to a folder instead of a space.
_tunewright_files() {
  compopt -o filenames 2>/dev/null
  local name
  while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen "$1" -- "${COMP_WORDS[COMP_CWORD]}")
}

_tunewright() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="now-playing watch suggest config serve setlist analyze fingerprint identify help version --version --help"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi
  case ${COMP_WORDS[1]} in
    now-playing | suggest) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
    identify | fingerprint)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$([ "${COMP_WORDS[1]}" = identify ] && echo --json) --help" -- "$cur"))
      elif [ "${COMP_WORDS[1]}" = fingerprint ]; then
        _tunewright_files -d # music folders
      else
        _tunewright_files -f # a recording
      fi
      ;;
    watch) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    analyze)
      case $prev in
        --start | --duration) ;;
        *) COMPREPLY=($(compgen -W "--json --start --duration --help" -- "$cur")) ;;
      esac
      if [[ $cur != -* && $prev != --start && $prev != --duration ]]; then
        _tunewright_files -f
      fi
      ;;
    serve) [ "$prev" != --port ] && COMPREPLY=($(compgen -W "--port --help" -- "$cur")) ;;
    setlist)
      case $prev in
        --format) COMPREPLY=($(compgen -W "text csv m3u json html" -- "$cur")) ;;
        --date) ;;
        *) COMPREPLY=($(compgen -W "--date --format --help" -- "$cur")) ;;
      esac
      ;;
    help) [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "now-playing watch suggest config serve setlist analyze fingerprint identify" -- "$cur")) ;;
    config)
      if [ "$COMP_CWORD" -eq 2 ]; then
        COMPREPLY=($(compgen -W "get set keys --help" -- "$cur"))
      elif [ "$COMP_CWORD" -eq 3 ] && [[ ${COMP_WORDS[2]} == get || ${COMP_WORDS[2]} == set ]]; then
        # The keys as this tunewright names them.
        COMPREPLY=($(compgen -W "$(tunewright config keys 2>/dev/null)" -- "$cur"))
      fi
      ;;
  esac
}
complete -F _tunewright tunewright
