# Replaces COPY with a fresh copy of the corpus at SOURCE: a fuzzer adds what it finds to the
# corpus it is given, and the committed one must stay as it is.
file(REMOVE_RECURSE "${COPY}")
file(MAKE_DIRECTORY "${COPY}")
file(GLOB inputs "${SOURCE}/*")
file(COPY ${inputs} DESTINATION "${COPY}")
