// vsdk_library.cpp: the translation unit of libvsdk.so itself.
// Every VSDK_ function lives in vsdk_core, which the library links whole.
