#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -x build/src/app/morvalen ]; then
  exec build/src/app/morvalen
fi
exec build/tools/morvalen-cli --help
