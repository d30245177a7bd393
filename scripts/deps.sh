# Sourced by run.sh and test.sh: installs the Debian packages that are
# missing, with one apt-get update first and only when something is missing.
# Usage: need_packages pkg...

need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    local line="apt-get install -y --no-install-recommends ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Moravel needs these packages: ${missing[*]}" >&2
        echo "Install them as root with:" >&2
        echo "  apt-get update && $line" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the program takes.
BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libpng-dev libjpeg-dev libtiff-dev zlib1g-dev libgif-dev libcairo2-dev
    libwebp-dev libavif-dev libheif-dev libjxl-dev   # WebP, AVIF, HEIC/HEIF, JPEG XL
    libde265-dev   # the HEVC decoder behind libheif, run with threads of our own
    libisal-dev    # ISA-L: inflate and deflate for large PNG pictures
    libxcb1-dev   # the window frame extents are read from the X server
    qt6-wayland   # a native Wayland client on Wayland desktops
)

# What the tests take on top: GoogleTest, a virtual display and its driver,
# the independent decoders our writers are checked against.
TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils openbox wmctrl
    imagemagick netpbm qt6-image-formats-plugins
    locales   # test.sh generates de_DE.UTF-8 for the decimal-comma settings test
)

# The install test checks the menu entry and the manual page with these;
# the menu entry test loads the installed entry through GIO from python.
TEST_PACKAGES+=(desktop-file-utils man-db groff-base python3-gi)
# The AppStream metainfo is checked with appstreamcli.
TEST_PACKAGES+=(appstream)
# The resampling job benchmark (bench/job/run.sh) times with these.
TEST_PACKAGES+=(time bc)
# The new formats' own tools, against which their readers and writers are checked.
TEST_PACKAGES+=(webp libavif-bin libheif-examples libjxl-tools)
# The copies' metadata (location removed, the rest kept) is read back with exiftool.
TEST_PACKAGES+=(libimage-exiftool-perl)
# The image kit's side-by-side benchmark times it against libvips.
TEST_PACKAGES+=(libvips-tools)
# The preview benchmark (bench/app/preview.sh) reads the screen with its own
# small X client.
TEST_PACKAGES+=(libx11-dev)
# The trash tests read the trash back through GLib's trash view (gio), which
# GVfs's trash backend serves over a private session bus.
TEST_PACKAGES+=(libglib2.0-bin gvfs dbus-daemon)
# The window tests run once more as a Wayland client of a headless weston.
TEST_PACKAGES+=(weston)
# The accessibility test reads the windows as a screen reader does, over AT-SPI.
TEST_PACKAGES+=(at-spi2-core python3-pyatspi)

# The Debian package (./package.sh): dpkg-shlibdeps works out its Depends,
# lintian checks it.
PACKAGE_PACKAGES=(dpkg-dev lintian)
# The clean-system test (tests/packaging/clean_install.sh) makes a Debian
# root with debootstrap and shows the installed program on a virtual display.
CLEAN_INSTALL_PACKAGES=(debootstrap xvfb xdotool x11-utils appstream desktop-file-utils)
