// Sources in a folder without a row.
#pragma once
