# Every host and address the program reaches, as build settings in one place. The generated C++
# header (common/addresses.h) and page module (web/src/app/addresses.generated.ts, not kept in
# git) are the only readers; the page's connect-src lists exactly QB_PAGE_FETCH_HOSTS.

# Public services.
set(QB_CODE_HOST "github.com" CACHE STRING "Public code-hosting site")
set(QB_CODE_RAW_HOST "raw.githubusercontent.com" CACHE STRING "Its raw-file domain")
set(QB_MODEL_HUB_HOST "models.quillbox-hub.example" CACHE STRING "Public model hub")
set(QB_MODEL_HUB_SHORT_HOST "mh.quillbox-hub.example" CACHE STRING "The model hub's short domain")
# The maker's own.
set(QB_SERVICE_HOST "api.merrowfield.example" CACHE STRING "The maker's web service")
set(QB_BUCKET_HOST "dl.merrowfield.example" CACHE STRING "The maker's download bucket")
set(QB_WEB_SITE "https://quillbox.merrowfield.example" CACHE STRING "The program's web site")
set(QB_SURVEY_URL "https://survey.merrowfield.example/quillbox" CACHE STRING "Feedback survey")
set(QB_RELEASE_REPO "merrowfield/quillbox" CACHE STRING "Release repository owner/name")

# Recognition models.
set(QB_OCR_MODEL_BASE "https://${QB_CODE_HOST}/merrowfield/velk-ocr/releases/download/v0.3.0"
    CACHE STRING "Download base of the recognition models")
# Extensions.
set(QB_EXTENSION_CATALOGUE "https://${QB_SERVICE_HOST}/quillbox/extensions.json"
    CACHE STRING "The extension catalogue")
set(QB_INPAINT_MODEL_FALLBACK "https://${QB_MODEL_HUB_HOST}/lama-onnx/resolve/main/lama_fp32.onnx"
    CACHE STRING "The object-removal model when the catalogue names none")
set(QB_INPAINT_TRUSTED_HOSTS "${QB_CODE_HOST};${QB_CODE_RAW_HOST};${QB_MODEL_HUB_HOST};${QB_MODEL_HUB_SHORT_HOST};${QB_SERVICE_HOST};${QB_BUCKET_HOST}"
    CACHE STRING "Hosts the object-removal model may come from")
set(QB_MARKITDOWN_BUCKET_BASE "https://${QB_BUCKET_HOST}"
    CACHE STRING "Base of the converter's package paths in the bucket")
# Updates.
set(QB_UPDATE_FEED "https://${QB_SERVICE_HOST}/quillbox/latest.json" CACHE STRING "Update feed")
set(QB_RELEASE_API_HOST "api.${QB_CODE_HOST}" CACHE STRING "Release API host")
# The four hosts of update packages and the converter's package.
set(QB_TRUSTED_HOSTS "${QB_CODE_HOST};${QB_CODE_RAW_HOST};${QB_SERVICE_HOST};${QB_BUCKET_HOST}"
    CACHE STRING "Trusted download hosts of updates and the converter")
# What the page itself fetches from (the update check, the converter package probe).
set(QB_PAGE_FETCH_HOSTS "${QB_SERVICE_HOST};${QB_RELEASE_API_HOST};${QB_BUCKET_HOST}"
    CACHE STRING "https hosts the page fetches from")

# "a", "b", … for an array initialiser of either language.
function(qb_quoted_list out)
    set(items "")
    foreach(item ${ARGN})
        string(APPEND items "\"${item}\", ")
    endforeach()
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

qb_quoted_list(QB_INPAINT_TRUSTED_HOSTS_LIST ${QB_INPAINT_TRUSTED_HOSTS})
qb_quoted_list(QB_TRUSTED_HOSTS_LIST ${QB_TRUSTED_HOSTS})
qb_quoted_list(QB_PAGE_FETCH_HOSTS_LIST ${QB_PAGE_FETCH_HOSTS})
list(LENGTH QB_INPAINT_TRUSTED_HOSTS QB_INPAINT_TRUSTED_HOSTS_COUNT)
list(LENGTH QB_TRUSTED_HOSTS QB_TRUSTED_HOSTS_COUNT)
set(QB_PAGE_CONNECT_SRC "")
foreach(host ${QB_PAGE_FETCH_HOSTS})
    string(APPEND QB_PAGE_CONNECT_SRC " https://${host}")
endforeach()

set(QB_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/common/addresses.h.in
               ${QB_GENERATED_DIR}/common/addresses.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/web/src/app/addresses.generated.ts.in
               ${PROJECT_SOURCE_DIR}/web/src/app/addresses.generated.ts @ONLY)
