-- Molvaran: the tables of one shop, version 2, from version 1.
--
-- A desk's change carries a token of its own in its log entry: when the
-- connection is lost while the commit is under way, the desk looks the
-- token up once it is back, and so knows whether the server took the
-- change, which is then neither lost nor made twice. Entries written
-- otherwise (push, close-day) have none.
--
-- As the schema's owner, after shop-1.sql (molvaran-data push, and a desk
-- connecting as the owner, run it by themselves):
--
--   psql "service=molvaran" -v ON_ERROR_STOP=1 \
--        -c 'SET search_path TO shop1' -f shop-2.sql

ALTER TABLE log ADD COLUMN token text UNIQUE CHECK (char_length(token) <= 64);
COMMENT ON COLUMN log.token IS 'Molvaran: the token of a desk''s change, by which the desk finds it again';
UPDATE schema_version SET version = 2;
