# Files the build compiles into a program: brimfill_embed(OUTPUT INPUT SYMBOL) makes the C++
# source OUTPUT that holds the bytes of INPUT as
#   namespace brimfill::embedded { extern const std::uint8_t SYMBOL[]; extern const std::size_t SYMBOL_size; }
# (one byte 0 follows the data, so that an empty file still gives an array). OUTPUT is made
# again whenever INPUT changes; add it to a target's sources, and declare the two names in the
# header of the code that reads them.
set(BRIMFILL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(brimfill_embed output input symbol)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${BRIMFILL_EMBED_SCRIPT}
    DEPENDS ${input} ${BRIMFILL_EMBED_SCRIPT}
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
