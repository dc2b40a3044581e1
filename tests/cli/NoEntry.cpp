// A loadable library that is not a Velbrook module: it exports a function,
// but no PluginMain.
extern "C" __attribute__((visibility("default"))) int NotPluginMain() {
  return 0;
}
