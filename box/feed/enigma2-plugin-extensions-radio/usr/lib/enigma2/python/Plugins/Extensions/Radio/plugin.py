# Stands for a radio plugin.
