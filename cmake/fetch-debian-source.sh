#!/usr/bin/env bash
# Downloads one Debian source package (its .dsc and tarballs) into a folder,
# without touching the machine's apt configuration or its package lists.
#
# A fresh machine lists only binary archives ("deb"), so the source archives
# ("deb-src") are derived from the machine's own entries for its release, in a
# private sources list, lists folder and cache under the download folder.
#
# Usage: fetch-debian-source.sh PACKAGE VERSION DEST
set -euo pipefail
package=$1 version=$2 dest=$3

. /etc/os-release
codename=${VERSION_CODENAME:?no release codename in /etc/os-release}

apt_dir="$dest/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"

# Entries of the machine's release (bookworm, bookworm-updates,
# bookworm-security, ...), binary type turned into source type.
suite_pattern="^${codename}(-[a-z]+)?$"
list_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    awk -v pat="$suite_pattern" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) ~ pat) { sub(/^deb/, "deb-src"); print }
      }' "$file"
  done
}
list_stanzas() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    # One stanza per paragraph: keep those of type deb, keep only the suites
    # of this release, and make them source stanzas.
    awk -v pat="$suite_pattern" '
      function flush() {
        if (isdeb && suites != "") {
          print "Types: deb-src"; print "Suites:" suites
          printf "%s", rest; print ""
        }
        isdeb = 0; suites = ""; rest = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) isdeb = 1; next }
      /^Suites:/ {
        for (i = 2; i <= NF; i++) if ($i ~ pat) suites = suites " " $i
        next
      }
      { rest = rest $0 "\n" }
      END { flush() }' "$file"
  done
}
list_sources > "$apt_dir/sources.list"
list_stanzas > "$apt_dir/parts/debian-src.sources"
if [[ ! -s "$apt_dir/sources.list" && ! -s "$apt_dir/parts/debian-src.sources" ]]; then
  echo "fetch-debian-source.sh: no apt source of $codename on this machine to" \
       "fetch $package from" >&2
  exit 1
fi

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_opts[@]}" -qq update
cd "$dest"
apt-get "${apt_opts[@]}" -qq source --download-only "$package=$version"
rm -rf "$apt_dir"
