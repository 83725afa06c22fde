# SPDX-License-Identifier: MIT
# bash completion for picktune (options, song folders) and picktune-play
# (options, MIDI files; WAV files after -o, soundfonts after -f).

# The names beginning with `cur` in the folder it names, folders included,
# that end in one of the extensions `pattern` (an extglob) names, any case.
_picktune_files() {
    local cur=$1 pattern=$2 name
    local IFS=$'\n'
    local nocase
    nocase=$(shopt -p nocaseglob nocasematch 2>/dev/null)
    shopt -s nocasematch
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name/")
        elif [[ $name == *.@($pattern) ]]; then
            COMPREPLY+=("$name")
        fi
    done
    eval "$nocase"
}

_picktune() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--demo -h --help -V --version --' -- "$cur"))
        return
    fi
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -S / -- "$cur"))
    compopt -o nospace 2>/dev/null
}

_picktune_play() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    compopt -o nospace -o filenames 2>/dev/null
    case $prev in
        -o | --output) _picktune_files "$cur" 'wav'; return ;;
        -f | --soundfont) _picktune_files "$cur" 'sf2|sf3'; return ;;
        -a | --audio-driver)
            compopt +o nospace 2>/dev/null
            COMPREPLY=($(compgen -W 'pulseaudio alsa jack sdl2 oss pipewire' -- "$cur"))
            return ;;
        -g | --gain | -d | --audio-device | -m | --midi-out) return ;;
    esac
    if [[ $cur == -* ]]; then
        compopt +o nospace 2>/dev/null
        COMPREPLY=($(compgen -W '-o --output -g --gain -a --audio-driver -d --audio-device
            -f --soundfont -m --midi-out -h --help -V --version --' -- "$cur"))
        return
    fi
    _picktune_files "$cur" 'mid|midi|kar|rmi'
}

complete -F _picktune picktune
complete -F _picktune_play picktune-play
