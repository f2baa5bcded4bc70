# Writes a manual zel_page with the install prefix in place: the zel_page as it was
# built names the prefix as ZELINSTALLPREFIX, which becomes PREFIX, its
# hyphens escaped as roff wants them in a path.
#   cmake -DIN=template -DOUT=zel_page -DPREFIX=/usr -P place_prefix.cmake
# An install's own prefix is known only when it runs (cmake --install
# --prefix P), so the install step runs this too, and the zel_page says where
# that install put the files it names.
file(READ "${IN}" zel_page)
string(REPLACE "-" "\\-" zel_prefix "${PREFIX}")
string(REPLACE "ZELINSTALLPREFIX" "${zel_prefix}" zel_page "${zel_page}")
file(WRITE "${OUT}" "${zel_page}")
