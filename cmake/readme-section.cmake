# cmake -DREADME=README.md -DHEADING="Using it from your uninstaller" -DOUTPUT=FILE -P readme-section.cmake
# Writes one "## " section of the README, its heading included, to OUTPUT:
# the package's copy of it, so that the README stays its one source.
file(READ ${README} text)
string(FIND "${text}" "\n## ${HEADING}\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no section \"## ${HEADING}\"")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${text}" ${start} -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${section}" 0 ${end} section)
endif()
file(WRITE ${OUTPUT} "${section}")
