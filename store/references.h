// Removing records while keeping the references of the other tables right.
#pragma once
