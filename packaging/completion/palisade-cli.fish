# fish completion for palisade-cli: commands, options, drive and volume numbers as
# `palisade-cli list` numbers them, categories, and files where a command takes a path.

function __palisade_cli_drives
    palisade-cli list --all --json 2>/dev/null | string match -ra '\{"number":[0-9]+,"path"' | string match -ra '[0-9]+'
end

function __palisade_cli_volumes
    set -l words (commandline -opc)
    set -l drive
    for i in (seq (count $words))
        if test "$words[$i]" = --drive; and test $i -lt (count $words)
            set drive $words[(math $i + 1)]
        end
    end
    test -n "$drive"; or return
    palisade-cli list --all --json 2>/dev/null | string replace -ra '\{"number":([0-9]+),"path"' '\n$1 ' |
        string match -r "^$drive .*" | string match -ra '"number":[0-9]+,"kind":"volume"' | string match -ra '[0-9]+' | sort -un
end

set -l commands list probe scan ls types recover image help
complete -c palisade-cli -f
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Drives with their volumes and gaps'
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a probe -d 'The file system of a volume'
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a scan -d 'Find lost files'
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a ls -d "One folder of a scan's results"
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a types -d "A scan's files by type"
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a recover -d 'Copy found files out'
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a image -d 'Copy a drive into an image'
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -a help -d "One command's help"
complete -c palisade-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'The version'
complete -c palisade-cli -l help -d 'Help'
complete -c palisade-cli -n "__fish_seen_subcommand_from help" -a "$commands"

# Options of the commands that read a source.
set -l sourced probe scan ls types recover image
complete -c palisade-cli -n "__fish_seen_subcommand_from $sourced" -l drive -x -a '(__palisade_cli_drives)' -d 'Drive number'
complete -c palisade-cli -n "__fish_seen_subcommand_from $sourced" -l volume -x -a '(__palisade_cli_volumes)' -d 'Volume number'
complete -c palisade-cli -n "__fish_seen_subcommand_from $sourced list" -l json -d 'Print JSON'
complete -c palisade-cli -n "__fish_seen_subcommand_from $sourced" -F
set -l scanned scan ls types recover
complete -c palisade-cli -n "__fish_seen_subcommand_from $scanned" -l fast -d 'The fast scan'
complete -c palisade-cli -n "__fish_seen_subcommand_from $scanned" -l pro -d 'The professional scan'
complete -c palisade-cli -n "__fish_seen_subcommand_from types recover" -l category -x -a 'photo audio video document archive others'
complete -c palisade-cli -n "__fish_seen_subcommand_from types" -l list -d 'The carved file types'

complete -c palisade-cli -n "__fish_seen_subcommand_from list" -l all -d 'Fixed drives too'
complete -c palisade-cli -n "__fish_seen_subcommand_from list" -l lost -d 'Search for lost volumes'
complete -c palisade-cli -n "__fish_seen_subcommand_from list" -l drive -x -a '(__palisade_cli_drives)' -d 'Drive number'
complete -c palisade-cli -n "__fish_seen_subcommand_from list scan ls types recover image" -l deep -d 'At every sector'
complete -c palisade-cli -n "__fish_seen_subcommand_from scan ls types recover image" -l lost -x -d 'Found volume of list --lost'
complete -c palisade-cli -n "__fish_seen_subcommand_from scan ls types recover" -l gap -x -d 'Unallocated space'
complete -c palisade-cli -n "__fish_seen_subcommand_from scan ls types recover" -l whole -d 'The whole image or drive'
complete -c palisade-cli -n "__fish_seen_subcommand_from list" -l watch -d 'Report drives that come and go'
complete -c palisade-cli -n "__fish_seen_subcommand_from probe" -l start -x -d "The volume's first sector"
complete -c palisade-cli -n "__fish_seen_subcommand_from probe" -l count -x -d "The volume's sectors"
complete -c palisade-cli -n "__fish_seen_subcommand_from scan" -l resume -d 'Continue without asking'
complete -c palisade-cli -n "__fish_seen_subcommand_from scan" -l restart -d 'Start anew'
complete -c palisade-cli -n "__fish_seen_subcommand_from scan" -l quiet -d 'No progress'
complete -c palisade-cli -n "__fish_seen_subcommand_from recover" -l all -d 'Every file found'
complete -c palisade-cli -n "__fish_seen_subcommand_from recover" -l to -r -a '(__fish_complete_directories)' -d 'Destination folder'
complete -c palisade-cli -n "__fish_seen_subcommand_from recover" -l keep-folders -d 'Into their own folders'
complete -c palisade-cli -n "__fish_seen_subcommand_from recover" -l no-report -d 'No report.xml'
complete -c palisade-cli -n "__fish_seen_subcommand_from recover image" -l force -d 'See the help first'
complete -c palisade-cli -n "__fish_seen_subcommand_from image" -l to -r -F -d 'Image file or folder'
complete -c palisade-cli -n "__fish_seen_subcommand_from image" -l map -r -F -d 'Mapfile'
