# bash completion for tunewright
_tunewright() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="now-playing watch suggest config serve setlist analyze help --version --help"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi
  case ${COMP_WORDS[1]} in
    now-playing | suggest) COMPREPLY=($(compgen -W "--json --help" -- "$cur")) ;;
    watch) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
    analyze)
      case $prev in
        --start | --duration) ;;
        *) COMPREPLY=($(compgen -W "--json --start --duration --help" -- "$cur")) ;;
      esac
      [[ $cur != -* && $prev != --start && $prev != --duration ]] && COMPREPLY+=($(compgen -f -- "$cur"))
      ;;
    serve) [ "$prev" != --port ] && COMPREPLY=($(compgen -W "--port --help" -- "$cur")) ;;
    setlist)
      case $prev in
        --format) COMPREPLY=($(compgen -W "text csv m3u json" -- "$cur")) ;;
        --date) ;;
        *) COMPREPLY=($(compgen -W "--date --format --help" -- "$cur")) ;;
      esac
      ;;
    help) [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "now-playing watch suggest config serve setlist analyze" -- "$cur")) ;;
    config)
      if [ "$COMP_CWORD" -eq 2 ]; then
        COMPREPLY=($(compgen -W "get set --help" -- "$cur"))
      elif [ "$COMP_CWORD" -eq 3 ]; then
        # The keys as this tunewright names them.
        COMPREPLY=($(compgen -W "$(tunewright config keys 2>/dev/null)" -- "$cur"))
      fi
      ;;
  esac
}
complete -F _tunewright tunewright
