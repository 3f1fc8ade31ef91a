# Sourced by run.sh and test.sh: makes sure the Debian packages the project needs are installed.
# A machine that has them all never touches apt.

corvanta_required_packages() {
  # One package a line; blank lines and "#" comments are skipped.
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$(dirname "${BASH_SOURCE[0]}")/debian-packages.txt" | grep -v '^$'
}

corvanta_install_packages() {
  local missing=() package
  while read -r package; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done < <(corvanta_required_packages)
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# Parallel jobs for builds and tests; CORVANTA_JOBS overrides the number of processors.
corvanta_jobs() {
  echo "${CORVANTA_JOBS:-$(nproc)}"
}

# Warnings are errors on CI (CI=true), and explicitly off otherwise so a reused build directory follows.
corvanta_werror() {
  if [[ "${CI:-}" == "true" ]]; then echo ON; else echo OFF; fi
}
