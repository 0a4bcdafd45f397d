# bash completion for quorvane-render: options, parameter identifiers with
# their units, program numbers, formats, and files.

_quorvane_render() {
  # Words split at blanks only: bash splits "Delay1=12ms" at "=" too, which
  # the word as typed must not be for --set.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *[[:space:]] || -z $line ]] && words+=("")
  local cur=${words[${#words[@]}-1]}
  local prev=${words[${#words[@]}-2]:-}
  local options="-o --output --module --program --set --list --block --tail --format --float
                 --snapshot --plot --demo -q --quiet -h --help --version --"
  local parameters="Delay1 Depth1 Speed1 FeedBack1 Delay2 Depth2 Speed2 FeedBack2 DryMix WetMix
                    SerialMod NegDelay RandAmt SlowMod"
  local IFS=$' \t\n'
  COMPREPLY=()

  # After "--" only files.
  local i
  for ((i = 1; i < ${#words[@]} - 1; ++i)); do
    if [[ ${words[i]} == -- ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done

  case $prev in
    --program)
      COMPREPLY=($(compgen -W "$(seq 0 15)" -- "$cur"))
      return ;;
    --format)
      COMPREPLY=($(compgen -W "wav w64 rf64 aiff caf au flac ogg raw" -- "$cur"))
      return ;;
    --set)
      if [[ $cur == *=* ]]; then
        # Values in the unit the effect displays.
        local name=${cur%%=*} values
        case ${name,,} in
          delay1|depth1|delay2|depth2) values="0ms 5ms 12.5ms 25ms 50ms" ;;
          feedback1|feedback2) values="-100% -50% 0% 50% 100%" ;;
          speed1|speed2|drymix|wetmix|randamt) values="0% 25% 50% 75% 100%" ;;
          serialmod|negdelay|slowmod) values="on off" ;;
        esac
        # What replaces the word as bash split it: after the "=" when "="
        # breaks words.
        local value lead=$name=
        [[ $COMP_WORDBREAKS == *=* ]] || lead=
        for value in $values; do
          [[ $name=$value == "$cur"* ]] && COMPREPLY+=("$lead$value")
        done
        if [[ -n $lead ]]; then
          local j
          for j in "${!COMPREPLY[@]}"; do COMPREPLY[j]=${COMPREPLY[j]#"$lead"}; done
        fi
      else
        COMPREPLY=($(compgen -W "$parameters" -S = -- "$cur"))
        compopt -o nospace 2>/dev/null
      fi
      return ;;
    --block|--tail)
      return ;;
    -o|--output|--demo)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --module)
      COMPREPLY=($(compgen -f -X '!*.so' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
    --snapshot|--plot)
      COMPREPLY=($(compgen -f -X '!*.png' -- "$cur") $(compgen -d -- "$cur"))
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _quorvane_render quorvane-render
