// Placeholder: the scripted fake tool is being built.
int main() { return 0; }
