// Reading picture files.
