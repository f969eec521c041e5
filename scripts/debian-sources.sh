# Sourced by the scripts that need Debian's archives: the machine's own
# entries that Debian's archive keyring signs, as apt reads them from every
# source file in either format. Third-party entries never count, and no
# mirror is named anywhere but in the machine's own sources.

readonly debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# "URI SUITE COMPONENT", one line each, for every binary entry whose release
# file Debian signs (apt's lists must be there: run apt-get update first).
debian_binary_entries() {
  local uri suite component release_file
  apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null |
    awk '$1 == "deb" { print $2, $3, $4 }' | sort -u |
    while read -r uri suite component; do
      release_file=/var/lib/apt/lists/$(sed -e 's|^[a-z]*://||' -e 's|/*$||' -e 's|/|_|g' <<< "$uri")_dists_${suite//\//_}_InRelease
      [[ -f $release_file ]] && gpgv --keyring "$debian_keyring" "$release_file" > /dev/null 2>&1 &&
        echo "$uri $suite $component"
    done
}

# The mirror that serves `suite` to this machine, among its Debian entries.
debian_mirror_of() {
  debian_binary_entries | awk -v suite="$1" '$2 == suite && !found { print $1; found = 1 }'
}
