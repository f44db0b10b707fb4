#!/usr/bin/env bash
# The player's folder, where tools/run.sh installs the program it built and
# runs it from: "${XDG_DATA_HOME:-$HOME/.local/share}/brakmoor". The
# program's user folder is its own folder, so what a player puts beside it
# (the game data, packs, shaders) and what it keeps for them (options,
# saves, high scores, the log) live there, outside the build folder:
# rebuilding or deleting build/ loses nothing.
#   bash tools/player_folder.sh
#       prints the folder
#   bash tools/player_folder.sh install PROGRAM_DIR
#       makes the folder, installs into it the program built in PROGRAM_DIR
#       (build/source) with the files it reads beside itself, and moves
#       into it what a player left beside the program in PROGRAM_DIR while
#       the program ran from there; prints the folder. A file the folder
#       holds already is never written over: the one in PROGRAM_DIR stays
#       where it is, and is named.
set -euo pipefail

folder() {
  local base=${XDG_DATA_HOME:-}
  # The XDG rule: a relative path is no data folder.
  [[ $base == /* ]] || base=${HOME:?HOME is not set}/.local/share
  printf '%s/brakmoor\n' "$base"
}

# What the program keeps or a player puts beside the program: every name
# that is neither the program nor a file of its build.
player_names=(
  original assets music shaders saves
  options.json opciones.json default.json high_scores.bin error.log
  shader_checks.txt shader_checks.txt.lock shader_building.txt
)

moved=0
left=()

# Moves src to dst, a folder into a folder entry by entry; an entry that
# dst holds already stays in src unless it is the same file.
move_entry() {
  local src=$1 dst=$2
  if [ ! -e "$dst" ] && [ ! -L "$dst" ]; then
    mkdir -p "$(dirname "$dst")"
    mv "$src" "$dst"
    moved=$((moved + $(find "$dst" \( -type f -o -type l \) | wc -l)))
  elif [ -d "$src" ] && [ ! -L "$src" ] && [ -d "$dst" ] && [ ! -L "$dst" ]; then
    local entry
    for entry in "$src"/* "$src"/.[!.]* "$src"/..?*; do
      [ -e "$entry" ] || [ -L "$entry" ] || continue
      move_entry "$entry" "$dst/$(basename "$entry")"
    done
    rmdir "$src" 2>/dev/null || true
  elif [ -f "$src" ] && [ ! -L "$src" ] && [ -f "$dst" ] && cmp -s "$src" "$dst"; then
    rm -f "$src"
  else
    left+=("$src")
  fi
}

# The program and the files it reads beside itself (data/) as built; each
# is replaced in one step, so a copy of the program still running from the
# folder keeps the files it started with.
install_program() {
  local from=$1 to=$2 tmp old
  tmp=$(mktemp "$to/.brakmoor.XXXXXX")
  cp -p "$from/brakmoor" "$tmp" || { rm -f "$tmp"; return 1; }
  mv -f "$tmp" "$to/brakmoor"
  tmp=$(mktemp -d "$to/.data.XXXXXX")
  cp -pR "$from/data/." "$tmp/" || { rm -rf "$tmp"; return 1; }
  chmod 755 "$tmp"
  old=$(mktemp -d "$to/.data-old.XXXXXX")
  [ ! -d "$to/data" ] || mv "$to/data" "$old/"
  mv "$tmp" "$to/data"
  rm -rf "$old"
}

install() {
  local from=$1 to
  to=$(folder)
  if [ ! -x "$from/brakmoor" ] || [ ! -d "$from/data" ]; then
    echo "no program built in $from" >&2
    exit 1
  fi
  from=$(cd "$from" && pwd)
  # The first install (tools/synthetic_data.sh may have made the folder).
  [ -e "$to/brakmoor" ] ||
    echo "Your game data, packs, shaders, options, saves and high scores live in $to" >&2
  mkdir -p "$to/original" "$to/shaders"
  install_program "$from" "$to"

  local name kept
  for name in "${player_names[@]}"; do
    [ -e "$from/$name" ] || [ -L "$from/$name" ] || continue
    moved=0
    left=()
    move_entry "$from/$name" "$to/$name"
    if [ "$moved" -gt 0 ]; then
      if [ -d "$to/$name" ] && [ ! -L "$to/$name" ]; then
        echo "Moved $from/$name/ into $to/$name/ ($moved $([ "$moved" = 1 ] && echo file || echo files))" >&2
      else
        echo "Moved $from/$name to $to/$name" >&2
      fi
    fi
    for kept in "${left[@]}"; do
      echo "Left $kept where it is, as $to${kept#"$from"} is there already; move it yourself or it goes with the build folder" >&2
    done
  done
  # The build makes the shaders folder beside the program, for a player
  # who runs it from there.
  mkdir -p "$from/shaders"
  printf '%s\n' "$to"
}

case "${1:-}" in
  "") folder ;;
  install)
    [ $# -eq 2 ] || { echo "usage: bash tools/player_folder.sh install PROGRAM_DIR" >&2; exit 2; }
    install "$2"
    ;;
  *)
    echo "usage: bash tools/player_folder.sh [install PROGRAM_DIR]" >&2
    exit 2
    ;;
esac
