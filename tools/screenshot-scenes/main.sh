# the main window with the drive list
