# Shared by test.sh and run.sh: install, build, display and Wine set-up.
# Sourced, not run. Honours KORVAN_BUILD_DIR (default: build).

KORVAN_BUILD_DIR="${KORVAN_BUILD_DIR:-build}"
KORVAN_PACKAGES="g++-mingw-w64-i686 wine wine32:i386 wine64 fonts-wine xvfb xauth cmake ninja-build googletest python3 xfonts-terminus vgabios gcc gcc-multilib xdotool xclip clang libclang-rt-14-dev dpkg-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev openssh-server openssh-client python3-paramiko vttest libvterm-dev xterm xfonts-base"

korvan_missing_packages() {
    missing=""
    for p in $KORVAN_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo $missing
}

# Runs a package command; while another installation (an automatic update,
# another terminal) holds the package manager's lock, waits for it, up to
# ten minutes, instead of failing at once.
korvan_pkg() {
    err=$(mktemp)
    waited=0
    while :; do
        if "$@" 2>"$err"; then
            rm -f "$err"
            return 0
        fi
        status=$?
        if [ $waited -lt 600 ] &&
            grep -q -i -e "could not get lock" -e "unable to acquire" -e "lock was locked" -e "is locked by another" "$err"; then
            [ $waited -eq 0 ] && echo "Waiting for another package installation to finish..." >&2
            sleep 5
            waited=$((waited + 5))
            continue
        fi
        cat "$err" >&2
        rm -f "$err"
        return $status
    done
}

korvan_install() {
    missing=$(korvan_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing:$missing"
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
    # apt waits for the dpkg lock by itself; the lists lock of an update and
    # dpkg's own lock are waited for by korvan_pkg.
    wait_lock="-o DPkg::Lock::Timeout=600"
    dpkg --print-foreign-architectures | grep -q i386 || korvan_pkg $SUDO dpkg --add-architecture i386
    korvan_pkg $SUDO apt-get $wait_lock update -qq
    korvan_pkg $SUDO env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -qq --no-install-recommends $missing >/dev/null
}

# The SSH library: libssh from Debian's source package, built once per
# build folder as a static i686 MinGW library on Debian's MinGW libgcrypt.
# Only the library itself is built; the result stays in the build folder.
# libssh reads the socket MAX_BUF_SIZE bytes at a time (4 KB by default);
# under Wine every read costs a server round trip, so it reads 64 KB.
KORVAN_LIBSSH_CMAKE_ARGS="-DCMAKE_C_FLAGS=-DMAX_BUF_SIZE=65536 -DBUILD_SHARED_LIBS=OFF -DWITH_GCRYPT=ON -DWITH_SERVER=OFF -DWITH_SFTP=OFF
    -DWITH_GSSAPI=OFF -DWITH_ZLIB=OFF -DWITH_PCAP=OFF -DWITH_EXAMPLES=OFF -DWITH_NACL=OFF
    -DWITH_SYMBOL_VERSIONING=OFF -DWITH_DEBUG_CALLTRACE=OFF -DUNIT_TESTING=OFF -DCLIENT_TESTING=OFF
    -DGCRYPT_INCLUDE_DIR=/usr/i686-w64-mingw32/include
    -DGCRYPT_LIBRARY=/usr/i686-w64-mingw32/lib/libgcrypt.a
    -DGCRYPT_ERROR_LIBRARY=/usr/i686-w64-mingw32/lib/libgpg-error.a"

# apt-get source needs a deb-src entry; add one for the release's main
# archive when the machine has none.
korvan_source_entry() {
    apt-cache showsrc libssh 2>/dev/null | grep -q '^Package: libssh$' && return 0
    if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
    . /etc/os-release
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$VERSION_CODENAME" | $SUDO tee /etc/apt/sources.list.d/korvan-deb-src.sources >/dev/null
    korvan_pkg $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
}

korvan_build_libssh() {
    dir="$KORVAN_BUILD_DIR/libssh"
    # Built again only when the settings above change.
    stamp="$dir/install/cmake-args"
    if [ -f "$dir/install/lib/libssh.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$KORVAN_LIBSSH_CMAKE_ARGS" ]; then
        return 0
    fi
    echo "Building libssh (once per build folder)"
    korvan_source_entry
    rm -rf "$dir/src" "$dir/build" "$dir/install"
    mkdir -p "$dir/src"
    prefix=$(cd "$dir" && pwd)/install
    (cd "$dir/src" && apt-get source -qq libssh >/dev/null 2>&1) || { echo "apt-get source libssh failed" >&2; return 1; }
    src=$(ls -d "$dir"/src/libssh-*/ | head -n 1)
    cmake -S "$src" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" \
        $KORVAN_LIBSSH_CMAKE_ARGS >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
    cmake --build "$dir/build" >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log" >&2; return 1; }
    cmake --install "$dir/build" >/dev/null
    printf '%s' "$KORVAN_LIBSSH_CMAKE_ARGS" >"$stamp"
}

# The LGPL notices of what the SSH library brings into korvan.exe, and where
# the sources are; the build puts them beside korvan.exe as SSH-LICENSES.txt.
korvan_libssh_licences() {
    dir="$KORVAN_BUILD_DIR/libssh"
    out="$dir/install/LICENSES.txt"
    [ -f "$out" ] && return 0
    src=$(ls -d "$dir"/src/libssh-*/ | head -n 1)
    dsc=$(ls "$dir"/src/libssh_*.dsc | head -n 1)
    {
        echo "korvan.exe contains these libraries, linked statically. They are free software"
        echo "under the GNU Lesser General Public License, version 2.1 or later. Their complete"
        echo "sources are Debian's source packages (apt-get source NAME=VERSION):"
        echo "  libssh $(basename "$dsc" .dsc | sed 's/^libssh_//'), built by tools/setup.sh"
        for p in libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev; do
            echo "  $(dpkg-query -W -f='${source:Package} ${source:Version}' $p), as Debian's $p"
        done
        echo
        echo "===== libssh: COPYING ====="
        cat "$src/COPYING"
        for p in libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev; do
            echo
            echo "===== $p: copyright ====="
            cat "/usr/share/doc/$p/copyright"
        done
    } >"$out"
}

korvan_build() {
    korvan_build_libssh
    korvan_libssh_licences
    if [ ! -f "$KORVAN_BUILD_DIR/build.ninja" ]; then
        cmake -S . -B "$KORVAN_BUILD_DIR" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$KORVAN_BUILD_DIR" -- -k 0
}

KORVAN_XVFB_PID=
KORVAN_WINE_STARTED=
korvan_start_display() {
    # Another run may pick the same free number at the same moment: the
    # display is ours only once our Xvfb holds its lock.
    n=87
    tries=0
    while :; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        # A session of its own, as for Wine's desktop below: Ctrl+C reaches
        # only the script, which then stops everything in order.
        setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        KORVAN_XVFB_PID=$!
        i=0
        while kill -0 "$KORVAN_XVFB_PID" 2>/dev/null && [ $i -lt 300 ]; do
            [ -e "/tmp/.X11-unix/X$n" ] &&
                [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$KORVAN_XVFB_PID" ] && break
            sleep 0.1
            i=$((i + 1))
        done
        kill -0 "$KORVAN_XVFB_PID" 2>/dev/null && [ $i -lt 300 ] && break
        kill "$KORVAN_XVFB_PID" 2>/dev/null || true
        wait "$KORVAN_XVFB_PID" 2>/dev/null || true
        KORVAN_XVFB_PID=
        tries=$((tries + 1))
        if [ $tries -ge 10 ]; then
            echo "setup: Xvfb did not start" >&2
            return 1
        fi
        n=$((n + 1))
    done
    export DISPLAY=":$n"
    korvan_trap
}

# Whatever ends the script (error, Ctrl+C, kill) stops what it started.
korvan_trap() {
    trap korvan_stop EXIT
    trap 'korvan_stop; exit 130' INT
    trap 'korvan_stop; exit 143' TERM
    trap 'korvan_stop; exit 129' HUP
}

# Ends the prefix's server and every program attached to it, and waits until
# the server is gone.
korvan_stop_wineserver() {
    wineserver -k >/dev/null 2>&1 || true
    timeout 60 wineserver -w >/dev/null 2>&1 || true
    korvan_end_orphans
}

# Wine programs of this prefix whose server ended without ending them (it
# was killed, or crashed) wait for ever on it, and no later server knows
# them: they are found by their prefix and ended.
korvan_end_orphans() {
    for d in /proc/[0-9]*; do
        case "$(readlink "$d/exe" 2>/dev/null)" in
            */wine | */wine-preloader | */wine64 | */wine64-preloader) ;;
            *) continue ;;
        esac
        tr '\0' '\n' <"$d/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            kill -9 "${d#/proc/}" 2>/dev/null
    done
    return 0
}

korvan_start_wine() {
    export WINEPREFIX="$(pwd)/$KORVAN_BUILD_DIR/wineprefix"
    export KORVAN_WINEPREFIX="$WINEPREFIX"
    export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    KORVAN_WINE_STARTED=1
    korvan_trap
    # A server left by an interrupted run still holds the prefix, and with it
    # the programs it ran.
    korvan_stop_wineserver
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
        # Its server ends by itself once the set-up is saved.
        timeout 120 wineserver -w >/dev/null 2>&1 || korvan_stop_wineserver
    fi
    # Wine's own fonts (fonts-wine: Marlett draws the caption buttons, the
    # rest stand in for the Windows faces) are looked for in the prefix's
    # Fonts folder; without them the caption buttons show letters.
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ -d /usr/share/wine/fonts ]; then
        mkdir -p "$fonts"
        for f in /usr/share/wine/fonts/*; do
            [ -e "$fonts/${f##*/}" ] || ln -s "$f" "$fonts/" 2>/dev/null || true
        done
    fi
    # One persistent server for the whole run. Started while another server
    # of the prefix still runs, "wineserver -p" gives up (status 2); the
    # run's programs would then use servers that end whenever no program
    # runs, and a program that starts while one ends is stranded for good.
    tries=0
    until wineserver -p >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -ge 5 ]; then
            echo "setup: could not start a persistent wineserver for $WINEPREFIX" >&2
            return 1
        fi
        korvan_stop_wineserver
    done
    # On our own Xvfb there is no window manager: unmanaged windows spare
    # every hidden or destroyed top-level window Wine's two-second wait for
    # a manager that never answers. On a real desktop windows stay managed.
    if [ -n "$KORVAN_XVFB_PID" ]; then
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null || true
    else
        wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null || true
    fi
    # Start Wine's own services now, outside CTest: processes started during
    # a test would inherit its output pipe and keep CTest waiting.
    setsid wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
    # Likewise the desktop process, which the first window of the run starts:
    # started by a test program, it was seen to leave later windows of that
    # program waiting for ever on a display driver that never registers.
    # rundll32 makes a window; the function itself does nothing.
    setsid wine rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1 </dev/null || true
}

# KORVAN_CHILD: a background command of the script (the test run), ended
# first when the script is interrupted.
KORVAN_CHILD=
korvan_stop() {
    if [ -n "$KORVAN_CHILD" ]; then
        kill "$KORVAN_CHILD" 2>/dev/null || true
        wait "$KORVAN_CHILD" 2>/dev/null || true
        KORVAN_CHILD=
    fi
    if [ -n "$KORVAN_WINE_STARTED" ]; then
        korvan_stop_wineserver
        KORVAN_WINE_STARTED=
    fi
    if [ -n "$KORVAN_XVFB_PID" ]; then
        kill "$KORVAN_XVFB_PID" 2>/dev/null || true
        wait "$KORVAN_XVFB_PID" 2>/dev/null || true
        KORVAN_XVFB_PID=
    fi
}
