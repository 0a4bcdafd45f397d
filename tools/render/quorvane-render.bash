# bash completion for quorvane-render: options, parameter identifiers with
# their units, program numbers, formats, and files.

# The words of the line before the cursor as the command will get them: split
# at blanks outside quotes, with the quotes and backslashes taken away, the
# last one the word being completed (empty after a blank). bash's own words
# split "Delay1=12ms" at "=" too, which the word as typed must not be for
# --set, and keep the quotes of "my take.wav".
_quorvane_render_words() {
  local line=$1 word='' quote='' c i started=0
  words=()
  for ((i = 0; i < ${#line}; ++i)); do
    c=${line:i:1}
    if [[ -n $quote ]]; then
      if [[ $c == "$quote" ]]; then
        quote=
      elif [[ $quote == '"' && $c == "\\" ]]; then
        ((++i))
        word+=${line:i:1}
      else
        word+=$c
      fi
    elif [[ $c == "\\" ]]; then
      ((++i))
      word+=${line:i:1}
      started=1
    elif [[ $c == [\'\"] ]]; then
      quote=$c
      started=1
    elif [[ $c == [[:space:]] ]]; then
      ((started)) && words+=("$word")
      word='' started=0
    else
      word+=$c
      started=1
    fi
  done
  words+=("$word")
}

# Sets COMPREPLY to the lines that the command prints: one candidate a line,
# so that a file name with spaces stays one.
_quorvane_render_reply() {
  mapfile -t COMPREPLY < <("$@")
}

# The files that match a pattern, then the folders, for the word $cur.
_quorvane_render_files() {
  compgen -f -X "!$1" -- "$cur"
  compgen -d -- "$cur"
}

_quorvane_render() {
  local -a words
  _quorvane_render_words "${COMP_LINE:0:COMP_POINT}"
  local cur=${words[${#words[@]}-1]}
  local prev=${words[${#words[@]}-2]:-}
  local options="-o --output --module --program --set --list --block --tail --format --float
                 --snapshot --scale --plot --demo -q --quiet -h --help --version --"
  local parameters="Delay1 Depth1 Speed1 FeedBack1 Delay2 Depth2 Speed2 FeedBack2 DryMix WetMix
                    SerialMod NegDelay RandAmt SlowMod"
  local IFS=$' \t\n'
  COMPREPLY=()

  # After "--" only files.
  local i
  for ((i = 1; i < ${#words[@]} - 1; ++i)); do
    if [[ ${words[i]} == -- ]]; then
      _quorvane_render_reply compgen -f -- "$cur"
      return
    fi
  done

  case $prev in
    --program)
      _quorvane_render_reply compgen -W "$(seq 0 15)" -- "$cur"
      return ;;
    --format)
      _quorvane_render_reply compgen -W "wav w64 rf64 aiff caf au flac ogg raw" -- "$cur"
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
        _quorvane_render_reply compgen -W "$parameters" -S = -- "$cur"
        compopt -o nospace 2>/dev/null
      fi
      return ;;
    --block|--tail)
      return ;;
    -o|--output|--demo)
      _quorvane_render_reply compgen -d -- "$cur"
      return ;;
    --module)
      _quorvane_render_reply _quorvane_render_files '*.so'
      return ;;
    --scale)
      _quorvane_render_reply compgen -W "1 1.5 2" -- "$cur"
      return ;;
    --snapshot|--plot)
      _quorvane_render_reply _quorvane_render_files '*.png'
      return ;;
  esac
  if [[ $cur == -* ]]; then
    _quorvane_render_reply compgen -W "$options" -- "$cur"
    return
  fi
  _quorvane_render_reply compgen -f -- "$cur"
}
complete -o filenames -F _quorvane_render quorvane-render
