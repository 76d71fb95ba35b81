#!/usr/bin/env bash
# The demo: sets up, builds, makes a sample FAT32 card image and probes it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target palisade-cli
mkdir -p demo-work
image=demo-work/card.img
rm -f "$image"
truncate -s 64M "$image"
mkfs.vfat -F 32 -n DEMOCARD "$image" >/dev/null
build/release/app/palisade-cli/palisade-cli probe "$image"
# The card as a drive of the disk list.
PALISADE_DRIVES="$PWD/$image" build/release/app/palisade-cli/palisade-cli list
