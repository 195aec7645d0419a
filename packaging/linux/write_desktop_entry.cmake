# Install-time step: writes the desktop entry with the executable's installed path in Exec
# (the prefix is known only now: cmake --install --prefix) and installs it.
# In: KORVEL_DESKTOP_TEMPLATE, KORVEL_DESKTOP_OUT.
set(exe "${CMAKE_INSTALL_PREFIX}/korvel-desktop")
# Quoted as an Exec argument (", `, $ and \ escaped), then as a desktop-entry string (\
# doubled); % starts a field code, so a literal one is doubled.
string(REPLACE "\\" "\\\\" arg "${exe}")
string(REPLACE "\"" "\\\"" arg "${arg}")
string(REPLACE "`" "\\`" arg "${arg}")
string(REPLACE "$" "\\$" arg "${arg}")
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "%" "%%" arg "${arg}")
file(READ "${KORVEL_DESKTOP_TEMPLATE}" text)
string(REPLACE "@KORVEL_DESKTOP_EXEC@" "\"${arg}\"" text "${text}")
file(WRITE "${KORVEL_DESKTOP_OUT}" "${text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${KORVEL_DESKTOP_OUT}")
