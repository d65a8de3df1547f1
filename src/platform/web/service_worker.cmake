# Writes the site's service worker (sw.js) from its template, with the digest of the site's other
# files as the name of the build's cache, and their list. Run by the build with cmake -P:
#   -DSITE_DIR=... -DFILES="a;b;..." -DTEMPLATE=sw.js.in -DOUTPUT=.../sw.js
set(each "")
set(names "")
foreach(name IN LISTS FILES)
  file(SHA256 "${SITE_DIR}/${name}" hash)
  string(APPEND each "${name} ${hash}\n")
  string(APPEND names "'${name}', ")
endforeach()
string(SHA256 digest "${each}")
string(SUBSTRING "${digest}" 0 16 QV_SITE_DIGEST)
string(REGEX REPLACE ", $" "" QV_SITE_FILE_LIST "${names}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
