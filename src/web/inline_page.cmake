# cmake -DSHELL=index.html -DPAGE=page.js -DWORKLET=worklet.js -DOUTPUT=file -P inline_page.cmake
# Writes the page: SHELL with its lines "/*INSERT_PAGE_SCRIPT*/" and "/*INSERT_WORKLET_SCRIPT*/"
# replaced by the two scripts, so that the page is one file beside the
# module's two.
file(READ ${SHELL} shell)
file(READ ${PAGE} page)
file(READ ${WORKLET} worklet)
string(REPLACE "/*INSERT_PAGE_SCRIPT*/" "${page}" shell "${shell}")
string(REPLACE "/*INSERT_WORKLET_SCRIPT*/" "${worklet}" shell "${shell}")
file(WRITE ${OUTPUT} "${shell}")
