#!/usr/bin/env bash
# The player's folder, where tools/run.sh installs the program it built and
# runs it from: "$XDG_DATA_HOME/brakmoor", or "$HOME/.local/share/brakmoor"
# when XDG_DATA_HOME is unset, empty or relative. The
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
#       holds already is never written over: the other one from
#       PROGRAM_DIR is kept beside it, as NAME.from-build-DATE.
# A move between file systems copies each file to a hidden temporary name
# in the folder, checks its size, and renames it into place before the
# original is removed: a move cut short leaves every file whole where it
# was, and the next install sweeps up the temporary file, goes on, and
# says so once the file is in place (also in the folder's error.log).
# BKM_MOVE_BY_COPY=1 takes that way on one file system too (for tests).
set -euo pipefail

folder() {
  local base=${XDG_DATA_HOME:-}
  # The XDG rule: a relative path is no data folder.
  [[ $base == /* ]] || base=${HOME:?HOME is not set}/.local/share
  printf '%s/brakmoor\n' "$base"
}

# What the program keeps or a player puts beside the program: every name
# that is neither the program nor a file of its build. A pattern stands for
# the names the program numbers (a table set aside: high_scores.bin.unreadable,
# then -2, -3 ...; one kept aside: high_scores.bin.pending-PID-N). A file the
# program comes to keep is added here.
player_names=(
  original assets music shaders saves
  options.json opciones.json default.json error.log
  high_scores.bin high_scores.bin.lock 'high_scores.bin.unreadable*'
  high_scores.bin.pending high_scores.bin.pending.lock 'high_scores.bin.pending-*'
  shader_checks.txt shader_checks.txt.lock shader_building.txt shader_drawing.txt shader_builds
)

temp_prefix=.brakmoor-move.
copying=
# Stopped mid-copy, the copy goes; killed outright, the next install sweeps it.
trap '[ -z "$copying" ] || rm -f "$copying"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
moved=0
kept=()
failed=()
stamp=$(date +%Y-%m-%d-%H%M%S)

exists() { [ -e "$1" ] || [ -L "$1" ]; }

# The device of a path, or of the nearest folder above it that exists.
device_of() {
  local path=$1
  until exists "$path"; do path=$(dirname "$path"); done
  stat -c %d "$path"
}

# A free name beside dst that says where the file came from and when.
beside_name() {
  local dst=$1 name n=1
  name="$dst.from-build-$stamp"
  while exists "$name"; do
    n=$((n + 1))
    name="$dst.from-build-$stamp-$n"
  done
  printf '%s\n' "$name"
}

# A link as it is, pointing where it pointed: a relative target is made
# absolute, as the link's new folder is another.
move_link() {
  local src=$1 dst=$2 target
  target=$(readlink "$src")
  [[ $target == /* ]] || target=$(realpath -m -s "$(cd "$(dirname "$src")" && pwd -P)/$target")
  ln -s "$target" "$dst" && rm -f "$src"
}

# A file by copy: to a temporary name beside dst, whole on the disk, then
# renamed into place; only then is src removed.
copy_file() {
  local src=$1 dst=$2 tmp
  tmp=$(mktemp "$(dirname "$dst")/$temp_prefix$(basename "$dst").XXXXXX")
  copying=$tmp
  if ! cp -p "$src" "$tmp" || [ "$(stat -c %s "$src")" != "$(stat -c %s "$tmp")" ] || ! sync "$tmp" ||
    exists "$dst" || ! mv -T "$tmp" "$dst"; then
    rm -f "$tmp"
    copying=
    return 1
  fi
  copying=
  rm -f "$src"
}

# Moves src to a dst that is not there: by a rename on one file system, a
# folder across file systems entry by entry.
move_new() {
  local src=$1 dst=$2
  mkdir -p "$(dirname "$dst")"
  if [ -L "$src" ]; then
    move_link "$src" "$dst" || return 1
    moved=$((moved + 1))
  elif [ "${BKM_MOVE_BY_COPY:-0}" != 1 ] && [ "$(stat -c %d "$src")" = "$(device_of "$dst")" ]; then
    mv -T "$src" "$dst" || return 1
    moved=$((moved + $(find "$dst" \( -type f -o -type l \) | wc -l)))
  elif [ -d "$src" ]; then
    mkdir -p "$dst"
    move_into "$src" "$dst"
  elif [ ! -f "$src" ]; then
    return 1
  else
    copy_file "$src" "$dst" || return 1
    moved=$((moved + 1))
  fi
}

# Moves a folder's entries into a folder that is there, then the folder
# itself goes when it is empty.
move_into() {
  local src=$1 dst=$2 entry
  for entry in "$src"/* "$src"/.[!.]* "$src"/..?*; do
    exists "$entry" || continue
    move_entry "$entry" "$dst/$(basename "$entry")"
  done
  rmdir "$src" 2> /dev/null || true
}

# Moves src to dst. Folders on both sides are merged; the same file on
# both sides leaves src; an empty folder at dst gives way to src; any
# other src is kept beside what dst holds, under a name of its own.
move_entry() {
  local src=$1 dst=$2 aside
  if ! exists "$dst"; then
    move_new "$src" "$dst" || failed+=("$src")
  elif [ -d "$src" ] && [ ! -L "$src" ] && [ -d "$dst" ] && [ ! -L "$dst" ]; then
    move_into "$src" "$dst"
  elif [ -f "$src" ] && [ ! -L "$src" ] && [ -f "$dst" ] && [ ! -L "$dst" ] && cmp -s "$src" "$dst"; then
    rm -f "$src"
  elif [ -d "$dst" ] && [ ! -L "$dst" ] && rmdir "$dst" 2> /dev/null; then
    move_new "$src" "$dst" || failed+=("$src")
  else
    aside=$(beside_name "$dst")
    local counted=$moved
    if move_new "$src" "$aside"; then
      kept+=("$src|$aside|$dst")
    else
      failed+=("$src")
    fi
    moved=$counted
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
  mkdir -p "$to"
  # What a move cut short left: the file it copied is still whole where it
  # was, and is moved below.
  local cut=() left
  while IFS= read -r -d '' left; do cut+=("$left"); done < <(find "$to" -name "$temp_prefix*" \( -type f -o -type l \) -print0 2> /dev/null)
  [ ${#cut[@]} -eq 0 ] || rm -f "${cut[@]}"
  install_program "$from" "$to"

  local pattern src name entry src_of aside dst
  for pattern in "${player_names[@]}"; do
    for src in "$from"/$pattern; do
      exists "$src" || continue
      name=${src#"$from"/}
      moved=0
      kept=()
      failed=()
      move_entry "$src" "$to/$name"
      if [ "$moved" -gt 0 ]; then
        if [ -d "$to/$name" ] && [ ! -L "$to/$name" ]; then
          echo "Moved $src/ into $to/$name/ ($moved $([ "$moved" = 1 ] && echo file || echo files))" >&2
        else
          echo "Moved $src to $to/$name" >&2
        fi
      fi
      for entry in "${kept[@]}"; do
        IFS='|' read -r src_of aside dst <<< "$entry"
        echo "Kept $src_of as $aside: $dst was there already and stays" >&2
      done
      for entry in "${failed[@]}"; do
        echo "Could not move $entry into $to; it stays where it is" >&2
      done
    done
  done
  # A cut move finished is said, on the terminal and in the log the
  # program keeps there.
  local target line
  for left in "${cut[@]}"; do
    target=$(basename "$left")
    target=$(dirname "$left")/${target#"$temp_prefix"}
    target=${target%.*}
    if exists "$target"; then
      line="The move that an earlier install cut short is finished: $target is in place (its cut copy $left was removed)"
    else
      line="An earlier install's move was cut short: its cut copy $left was removed, and $target was not moved"
    fi
    echo "$line" >&2
    # Appended only to a regular file (or a new one), also through a link:
    # a pipe would hold the install, a device take the line.
    if [ -f "$to/error.log" ] || ! [ -e "$to/error.log" ]; then
      printf '%s\n' "$line" >> "$to/error.log" || true
    else
      echo "The log is not kept in $to/error.log: it is no regular file; it is left as it is" >&2
    fi
  done
  # The folders a player puts files into, when nothing was moved there.
  for name in original shaders; do
    exists "$to/$name" || mkdir "$to/$name"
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
