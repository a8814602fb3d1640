# Shared by ./run, ./test and the other commands, which set $root. Everything here speaks on standard error.

build_packages=(
    g++ binutils cmake ninja-build pkg-config gettext librsvg2-bin fonts-liberation
    libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libpugixml-dev libcurl4-openssl-dev
    libcpp-httplib-dev libcli11-dev nlohmann-json3-dev bubblewrap busybox wget
)
# What ./test needs beyond the build: the formatter, the test libraries, and what gives a device a stick's file system.
test_packages=(clang-format libgtest-dev libgmock-dev exfat-fuse exfatprogs)

# install_packages PACKAGE...: installs those of the Debian packages that are missing.
install_packages() {
    local installed package missing=() sudo=()
    installed=$(dpkg-query -W -f '${db:Status-Status} ${Package}\n' "$@" 2>/dev/null || true)
    for package; do
        grep -qxF "installed $package" <<<"$installed" || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            printf '%s\n' "These Debian packages are missing: ${missing[*]}" \
                "There is no sudo to install them with, so install them as root (su - gets you there):" \
                "    apt-get install --no-install-recommends ${missing[*]}" "and then start this command again." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2 </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        >&2 </dev/null
}

require_sandbox() {
    local problem as=()
    # Started by root, the box runs as a user of its own, whose number box/box.h gives.
    [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=70000 --regid=70000 --clear-groups)
    problem=$(cd / && "${as[@]}" bwrap --unshare-user --unshare-pid --ro-bind / / --proc /proc true 2>&1 </dev/null) &&
        return 0
    cat >&2 <<END
The box needs user namespaces for users other than root, and this system doesn't allow them:
    $problem
The plugins overwrite system files and reboot the machine, so nothing is run without the box.
On Debian: sysctl kernel.unprivileged_userns_clone=1, and user.max_user_namespaces above 0.
In a container: let it create user namespaces and mount /proc.
END
    exit 1
}

# build PRESET: brings build/PRESET up to date, and says nothing when it is.
build() (
    cd "$root"
    mkdir -p build
    exec </dev/null >&2 9>"build/$1.lock"
    flock 9
    [ -f "build/$1/build.ninja" ] || cmake --preset "$1"
    cmake --build "build/$1" | sed -u '/Re-checking globbed directories/d; /^ninja: no work to do/d'
)
