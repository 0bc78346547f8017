-- Molvaran: the tables of one shop, version 3, from version 2.
--
-- The shift: the day on which the orders in the order tables were taken,
-- the date of the first order since the order tables were last empty.
-- Orders keep only minutes, counted from midnight of that day, so every
-- desk counts its clock from this one date (1445 at 00:05 the day after),
-- whatever day its own clock says. The first order into empty order tables
-- records it in the same transaction; close-day clears it. A shop that holds
-- orders but no date (from version 2, or pushed without a shift file) gets
-- the date of the day the first desk starts on it.
--
-- As the schema's owner, after shop-2.sql (molvaran-data push, and a desk
-- connecting as the owner, run it by themselves):
--
--   psql "service=molvaran" -v ON_ERROR_STOP=1 \
--        -c 'SET search_path TO shop1' -f shop-3.sql

CREATE TABLE shift (
    one boolean PRIMARY KEY DEFAULT true CHECK (one),
    day date CHECK (day BETWEEN DATE '1970-01-01' AND DATE '9999-12-31')
);
INSERT INTO shift DEFAULT VALUES;
COMMENT ON TABLE shift IS 'Molvaran: the shift, one row; day is the date the orders'' minutes count from, null when none is recorded';
GRANT SELECT, UPDATE (day) ON shift TO molvaran_desk;
UPDATE schema_version SET version = 3;
