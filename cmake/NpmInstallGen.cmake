# Lays the front end's node_modules with `npm ci` unless it already holds the
# packages of this package.json and lock file: both build folders (the normal
# one and the sanitizer one) share the source folder's node_modules, and
# laying it anew while the other folder's front-end tests read it would pull
# it from under them.
# -DNPM=<npm> -DSOURCE_DIR=<the front end's folder> -DSTAMP=<the build folder's stamp>
file(SHA256 ${SOURCE_DIR}/package-lock.json lock_sum)
file(SHA256 ${SOURCE_DIR}/package.json manifest_sum)
set(want "${lock_sum} ${manifest_sum}")
set(marker ${SOURCE_DIR}/node_modules/.tollvane-installed)
set(have "")
if(EXISTS ${marker})
  file(READ ${marker} have)
endif()
if(NOT have STREQUAL want)
  file(REMOVE ${marker})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${rc})")
  endif()
  file(WRITE ${marker}.tmp "${want}")
  file(RENAME ${marker}.tmp ${marker})
endif()
file(TOUCH ${STAMP})
