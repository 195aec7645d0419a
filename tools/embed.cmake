# korvel_embed(TARGET_SOURCES_VAR INPUT OUTPUT SYMBOL [BROTLI])
function(korvel_embed out_var input output symbol)
  set(flags)
  if(ARGN STREQUAL "BROTLI")
    set(flags --brotli)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND embed_asset ${flags} ${input} ${output} ${symbol}
    DEPENDS embed_asset ${input}
    COMMENT "Embedding ${input}")
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()
