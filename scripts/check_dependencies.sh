#!/usr/bin/env bash
# Fails when the build or the tests used anything from outside the repository
# that a fresh Debian 12 would lack after scripts/install_dependencies.sh: the
# headers the compiler read, the files the build read or linked, the shared
# libraries the built programs load and the commands the scripts and tests run
# must each come from a Debian package that the script installs, that those
# pull in, or that a base system has (Essential or Priority required, with
# what they pull in).
# Usage: scripts/check_dependencies.sh BUILD_DIR... (configured and built)
set -euo pipefail
export LC_ALL=C # one collation for sort, comm and join
cd "$(dirname "$0")/.."
if (($# == 0)); then
  echo "usage: $0 BUILD_DIR..." >&2
  exit 2
fi

# Run by the scripts or the tests, yet named in no build file. The tests'
# argv literals and PATH look-ups are found below; keep this list for the rest.
commands=(
  bash sh cmake ctest ninja pkg-config # scripts and CMake
  dpkg dpkg-query apt-get apt-cache ldd awk sed grep find xargs join comm od
  Xvfb xprop strace unshare mount      # tests/e2e, some within "sh -c"
  openbox metacity fluxbox icewm       # tests/e2e, window managers named in a table
)

# Present here through a Recommends or by hand, and read only because they
# are there; a fresh machine without them builds and tests the same.
opportunistic=(
  libgmock-dev # GTestConfig.cmake includes GMockTargets.cmake if it exists
)

builds=()
ours=("$PWD")
for dir in "$@"; do
  dir=$(realpath "$dir")
  builds+=("$dir")
  ours+=("$dir" "$(awk -F= '/^CMAKE_HOME_DIRECTORY:/ {print $2}' "$dir/CMakeCache.txt")")
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
problems=()

while IFS= read -r -d '' name; do
  commands+=("$name")
done < <(grep -rhPzo --include='*.cpp' --include='*.h' \
  '(?:argv|wrapper)\s*=\s*\{\s*"\K[^"]+|findInPath\(\s*"\K[^"]+|\b(?:execl|execlp|execvp|popen|system)\(\s*"\K[^" ]+' \
  tests || true)

# used.tsv: what used the file <TAB> its path
{
  for dir in "${builds[@]}"; do
    # Every header a compile read, as the compiler reported it.
    ninja -C "$dir" -t deps | awk '/^ +\// {print "header\t" $1}'
    # The compilers, archiver and CMake files the build ran or read, the libraries it linked.
    grep -ohE '(^|[ :="|])/[^ ":|$]+' "$dir/build.ninja" "$dir/CMakeFiles/rules.ninja" |
      sed -E 's/^[ :="|]//' | sort -u | while read -r path; do
        if [[ -f $path ]]; then printf 'build\t%s\n' "$path"; fi
      done
    # The shared libraries of every built program, as the loader finds them.
    find "$dir" -path "$dir/CMakeFiles" -prune -o -type f -perm -u+x -print | while read -r program; do
      [[ $(head -c 4 "$program") == $'\x7fELF' ]] || continue
      ldd "$program" | awk -v p="${program#"$dir"/}" '
        /=> not found/ {print "missing\t" $1 " (for " p ")"; next}
        /=> \// {print "library\t" $3; next}
        /^\t\// {print "library\t" $1}'
    done
  done
  # The compiler's own passes, which no build file names.
  cxx=$(awk -F= '/^CMAKE_CXX_COMPILER:/ {print $2}' "${builds[0]}/CMakeCache.txt")
  for pass in cc1 cc1plus collect2 as ld; do
    path=$("$cxx" -print-prog-name="$pass")
    [[ $path == /* ]] || path=$(command -v "$path" || echo "$path")
    printf 'command\t%s\n' "$path"
  done
  for name in "${commands[@]}"; do
    if path=$(command -v "$name"); then
      printf 'command\t%s\n' "$path"
    else
      printf 'missing\t%s (a command the scripts or tests run)\n' "$name"
    fi
  done
} | sort -u >"$tmp/used.tsv"

while IFS=$'\t' read -r _ what; do
  problems+=("not installed: $what")
done < <(grep '^missing' "$tmp/used.tsv" || true)

# external.tsv: kind <TAB> path, with ".." resolved and our own files left out.
grep -v '^missing' "$tmp/used.tsv" | cut -f2 | xargs -r -d '\n' realpath -s -m -- |
  paste <(grep -v '^missing' "$tmp/used.tsv" | cut -f1) - |
  awk -F'\t' -v ours="$(printf '%s\n' "${ours[@]}")" '
    BEGIN {n = split(ours, dir, "\n")}
    {for (i = 1; i <= n; ++i) if (dir[i] != "" && index($2, dir[i] "/") == 1) next; print}' |
  sort -u >"$tmp/external.tsv"
cut -f2 "$tmp/external.tsv" | sort -u >"$tmp/paths"

# owners.tsv: path <TAB> package (empty when no package has the file).
owners() {
  xargs -r -d '\n' dpkg-query -S 2>/dev/null |
    awk '!/^diversion by/ {
      split($0, parts, ": /"); path = "/" parts[2]
      n = split(parts[1], packages, ", ")
      for (i = 1; i <= n; ++i) { sub(/:.*/, "", packages[i]); print path "\t" packages[i] }
    }' || true
}
owners <"$tmp/paths" >"$tmp/owners.tsv"
# dpkg knows a file only by the name its package ships it under: with /usr
# merged, /lib/x/libc.so.6 is /usr/lib/x/libc.so.6, and symlinks such as
# alternatives lead elsewhere. Unknown paths are retried under those names.
cut -f1 "$tmp/owners.tsv" | sort -u | comm -23 "$tmp/paths" - >"$tmp/unknown"
if [[ -s $tmp/unknown ]]; then
  xargs -d '\n' realpath -m -- <"$tmp/unknown" >"$tmp/resolved"
  paste "$tmp/unknown" "$tmp/resolved" |
    awk -F'\t' '{print $1 "\t" $2; p = $1; sub(/^\/usr\//, "/", p); print $1 "\t" (p == $1 ? "/usr" $1 : p)}' |
    awk -F'\t' '$1 != $2' >"$tmp/retries.tsv"
  cut -f2 "$tmp/retries.tsv" | sort -u | owners >"$tmp/retried.tsv"
  # The first other name that dpkg knows stands for the path.
  awk -F'\t' 'FILENAME == ARGV[1] {owner[$1] = owner[$1] "\n" $2; next}
    !($1 in done) && ($2 in owner) {done[$1] = 1; n = split(owner[$2], p, "\n"); for (i = 2; i <= n; ++i) print $1 "\t" p[i]}' \
    "$tmp/retried.tsv" "$tmp/retries.tsv" >>"$tmp/owners.tsv"
  cut -f1 "$tmp/owners.tsv" | sort -u >"$tmp/owned"
  comm -23 "$tmp/paths" "$tmp/owned" | sed 's/$/\t/' >>"$tmp/owners.tsv"
fi

# allowed: the listed packages and the base system with all they depend on
# (every alternative, as far as it is installed here), and the opportunistic.
mapfile -t listed < <(scripts/install_dependencies.sh --list test)
mapfile -t base < <(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\n' |
  awk -F'\t' '$1 ~ /^ii/ && ($3 == "yes" || $4 == "required") {print $2}')
{
  apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${listed[@]}" "${base[@]}" | awk '/^[^ <]/ {sub(/:.*/, ""); print}'
  printf '%s\n' "${opportunistic[@]}"
} | sort -u >"$tmp/allowed"

# used-packages.tsv: package <TAB> kind <TAB> path
join -t $'\t' -1 2 -2 1 <(sort -t $'\t' -k2,2 "$tmp/external.tsv") <(sort -t $'\t' -k1,1 "$tmp/owners.tsv") |
  awk -F'\t' '{print $3 "\t" $2 "\t" $1}' | sort -u >"$tmp/used-packages.tsv"
while IFS=$'\t' read -r kind path; do
  problems+=("from no Debian package: $kind $path")
done < <(awk -F'\t' '$1 == "" {print $2 "\t" $3}' "$tmp/used-packages.tsv")
while IFS=$'\t' read -r package count kind path; do
  problems+=("$package: neither installed by scripts/install_dependencies.sh, nor pulled in by it, nor part of a base system; used for $count file(s), e.g. $kind $path")
done < <(awk -F'\t' '$1 != ""' "$tmp/used-packages.tsv" | join -t $'\t' -v 1 - "$tmp/allowed" |
  awk -F'\t' '{count[$1]++; if (!($1 in example)) example[$1] = $2 "\t" $3}
              END {for (p in count) print p "\t" count[p] "\t" example[p]}' | sort)

packages=$(awk -F'\t' '$1 != "" {print $1}' "$tmp/used-packages.tsv" | sort -u | wc -l)
counts=$(cut -f1 "$tmp/external.tsv" | sort | uniq -c | awk '{printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2}')
echo "Files used from outside the repository: $counts; from $packages Debian packages."
if ((${#problems[@]})); then
  echo "Dependency check failed:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  echo "Add the packages to scripts/install_dependencies.sh, or stop using the files." >&2
  exit 1
fi
echo "Each comes with scripts/install_dependencies.sh (${#listed[@]} packages listed) or a base Debian 12."
