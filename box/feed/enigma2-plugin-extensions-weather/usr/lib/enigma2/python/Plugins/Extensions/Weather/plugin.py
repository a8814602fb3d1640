# Stands for a weather plugin.
