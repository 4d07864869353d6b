# Turns the guide's Markdown into one HTML page: a head of our own around cmark's body.
#   cmake -DCMARK=<cmark> -DSOURCE=<index.md> -DTEMPLATE=<page.html.in> -DOUTPUT=<index.html> -P render.cmake
execute_process(COMMAND ${CMARK} --smart ${SOURCE}
                OUTPUT_VARIABLE body
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmark failed on ${SOURCE}")
endif()
# cmark gives headings no ids: the guide's own links need them, made from the heading's text as
# GitHub does ("Charts and CSV" -> charts-and-csv). Headings with markup inside keep none.
string(REGEX MATCHALL "<h[23]>[^<]*</h[23]>" headings "${body}")
foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^<h([23])>([^<]*)</h[23]>$" "\\1" level "${heading}")
    string(REGEX REPLACE "^<h[23]>([^<]*)</h[23]>$" "\\1" text "${heading}")
    string(TOLOWER "${text}" slug)
    string(REGEX REPLACE "[^a-z0-9 -]" "" slug "${slug}")
    string(REPLACE " " "-" slug "${slug}")
    string(REPLACE "${heading}" "<h${level} id=\"${slug}\">${text}</h${level}>" body "${body}")
endforeach()
# A plain replacement: the guide's text may hold "@" and "${" of its own.
file(READ ${TEMPLATE} page)
string(REPLACE "@GUIDE_BODY@" "${body}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
