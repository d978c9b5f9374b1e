// Compiles the precompiled header the libraries share; nothing else.
