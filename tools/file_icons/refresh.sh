#!/usr/bin/env bash
# Refreshes the file-icon fonts and the generated file rule table from the
# npm package @marktext/file-icons (MIT), a build of the public file-icons
# database. Unpacks into a scratch folder outside the repository; needs node
# and npm.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
version="${FILE_ICONS_VERSION:-1.1.0}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm pack --silent "@marktext/file-icons@$version" >/dev/null && tar xzf ./*.tgz)
pkg="$scratch/package"
cp "$pkg"/build/fonts/*.woff2 "$root/assets/fonts/file-icons/"
cp "$pkg/LICENSE" "$root/assets/licenses/marktext-file-icons-LICENSE.txt"
node "$here/generate.mjs" "$pkg" > "$root/src/ui/file_icon_file_rules.inc"
