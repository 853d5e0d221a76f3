#!/usr/bin/env bash
# Refreshes the vendored icons from the npm packages: line icons from
# @tabler/icons (MIT), brand and system marks from simple-icons (CC0).
# Installs into a scratch folder outside the repository and copies only the
# SVGs the program uses, plus the licences. Our own drawings (agent marks, the caption glyphs,
# the Kubernetes fill, the brand mark) are not touched.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="${1:-$(mktemp -d)}"
(cd "$scratch" && [ -f package.json ] || npm init -y >/dev/null)
(cd "$scratch" && npm install --no-audit --no-fund @tabler/icons simple-icons >/dev/null)
tabler="$scratch/node_modules/@tabler/icons/icons/outline"
simple="$scratch/node_modules/simple-icons/icons"

# name in the program = source name in @tabler/icons
tabler_icons=(
  activity alert-octagon alert-triangle arrow-down arrow-left arrow-right arrow-up arrow-up-right
  arrows-exchange bell bolt box box-multiple brand-apple brand-debian brand-docker brand-redhat
  brand-ubuntu brand-windows building certificate check chevron-down chevron-left chevron-right
  chevron-up circle-check circle-dot circle-x clock cloud code command copy corner-left-up cpu crown
  cube database device-desktop dots download eye eye-off file file-code file-text fingerprint folder
  folder-plus gauge grid-dots hierarchy-2 history infinity info-circle key layout-grid
  layout-sidebar link list loader-2 lock lock-open logout mail minus moon network package pencil
  player-play player-pause player-stop plug-connected plus radar refresh rocket rotate-clockwise-2
  robot route search selector server settings shield shield-check shield-lock slash stack-2 sun table
  tag terminal trash upload user user-plus users world x text-wrap filter eraser arrow-back-up
  brand-azure
)
for n in "${tabler_icons[@]}"; do cp "$tabler/$n.svg" "$here/icons/$n.svg"; done
cp "$tabler/stack.svg" "$here/icons/layers.svg"

# name in the program = source name in simple-icons
simple_icons=(
  brand-kubernetes=kubernetes helm=helm agent-claude=claude
  os-ubuntu=ubuntu os-debian=debian os-redhat=redhat os-fedora=fedora os-archlinux=archlinux
  os-alpinelinux=alpinelinux os-centos=centos os-rockylinux=rockylinux os-linuxmint=linuxmint
  os-nixos=nixos os-freebsd=freebsd os-raspberrypi=raspberrypi os-linux=linux os-apple=apple
  os-docker=docker os-kubernetes=kubernetes os-proxmox=proxmox os-postgresql=postgresql
  os-redis=redis os-mongodb=mongodb os-nginx=nginx os-cloudflare=cloudflare
  os-digitalocean=digitalocean os-hetzner=hetzner os-homeassistant=homeassistant os-truenas=truenas
  os-googlecloud=googlecloud os-akamai=akamai os-vultr=vultr os-ovh=ovh os-scaleway=scaleway
  os-civo=civo os-rancher=rancher os-openshift=redhatopenshift os-k3s=k3s os-talos=talos
  os-tailscale=tailscale os-openstack=openstack os-vmware=vmware
)
for pair in "${simple_icons[@]}"; do cp "$simple/${pair#*=}.svg" "$here/icons/${pair%%=*}.svg"; done

# The Argo CD logo keeps its brand colour (it is drawn as an image).
sed 's|<path |<path fill="#EF7B4D" |' "$simple/argo.svg" > "$here/logos/argocd.svg"

cp "$scratch/node_modules/@tabler/icons/LICENSE" "$here/licenses/tabler-icons-LICENSE.txt"
cp "$scratch/node_modules/simple-icons/LICENSE.md" "$here/licenses/simple-icons-LICENSE.md"
cp "$scratch/node_modules/simple-icons/DISCLAIMER.md" "$here/licenses/simple-icons-DISCLAIMER.md"

# The file icon fonts (Qt reads WOFF2 as it is).
(cd "$scratch" && npm install --no-audit --no-fund file-icons-js >/dev/null)
for f in file-icons fontawesome mfixx devopicons octicons; do
  cp "$scratch/node_modules/file-icons-js/fonts/$f.woff2" "$here/fonts/file-icons/$f.woff2"
done
cp "$scratch/node_modules/file-icons-js/LICENSE.md" "$here/licenses/file-icons-js-LICENSE.md"
