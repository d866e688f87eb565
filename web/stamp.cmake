# Writes the site's index.html from the page's own, with each file the page
# loads named by its content: page.css and page.js get "?v=" and the start of
# their SHA-256, and a meta element lists worker.js, flakefall.js and
# flakefall.wasm so, for page.js. A browser then never runs a file from its
# cache after a rebuild, even from a server that sends no validators or
# cache rules (python3 -m http.server); index.html itself is checked by
# page.js.
#
#   cmake -DSITE=<site folder> -DPAGE=<web/index.html> -P stamp.cmake
foreach(name page.css page.js worker.js flakefall.js flakefall.wasm)
    file(SHA256 ${SITE}/${name} hash)
    string(SUBSTRING ${hash} 0 16 hash)
    set(url_${name} "${name}?v=${hash}")
endforeach()
file(READ ${PAGE} page)
string(REPLACE "href=\"page.css\"" "href=\"${url_page.css}\"" page "${page}")
string(REPLACE "src=\"page.js\"" "src=\"${url_page.js}\"" page "${page}")
string(REPLACE "</head>"
       "<meta name=\"flakefall-files\" content=\"${url_worker.js} ${url_flakefall.js} ${url_flakefall.wasm}\">\n</head>"
       page "${page}")
file(WRITE ${SITE}/index.html "${page}")
