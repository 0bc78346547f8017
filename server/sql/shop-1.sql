-- Molvaran: the tables of one shop, version 1.
--
-- One PostgreSQL schema holds one shop. This file makes the shop's tables
-- in the current schema (the first of search_path), so that the same file
-- serves any schema name. As the schema's owner, with psql:
--
--   psql "service=molvaran" -v ON_ERROR_STOP=1 \
--        -c 'CREATE SCHEMA shop1' -c 'SET search_path TO shop1' \
--        -f shop-1.sql
--
-- molvaran-data push, run as the owner, does the same for an empty schema.
-- The desks then connect with search_path set to the shop's schema (for
-- example options=-csearch_path=shop1 in their pg_service.conf entry), as
-- members of the role molvaran_desk made below.
--
-- Every table holds the records of one data file. Each row has a hidden id,
-- which never changes and is never reused, and its position `pos` in the
-- table (0, 1, ...), which is what the records' references name. The typed
-- columns are the record's fields; a text is held as text (the record holds
-- it in Windows-1251). `raw` is null unless the record's bytes cannot be
-- made again from the typed columns alone (bytes after a text's end, a text
-- that fills its whole area, a byte Windows-1251 leaves undefined): it then
-- holds the record as it was, and each field is taken from it for as long
-- as the typed column still says what `raw` says.
--
-- `log` holds every change a desk made, in the order of `seq`; a desk
-- applies the entries it has not seen yet.

CREATE TABLE schema_version (
    version integer NOT NULL
);
INSERT INTO schema_version VALUES (1);
COMMENT ON TABLE schema_version IS 'Molvaran: the version of this shop''s tables';

CREATE TABLE tovar (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    type smallint NOT NULL CHECK (type BETWEEN -128 AND 127),
    name text NOT NULL CHECK (char_length(name) <= 64),
    short_name text NOT NULL CHECK (char_length(short_name) <= 11),
    price integer NOT NULL,
    pizzeria integer NOT NULL,
    "time" integer NOT NULL,
    products integer[] NOT NULL CHECK (array_ndims(products) = 1 AND cardinality(products) = 5
                                       AND array_position(products, NULL) IS NULL),
    raw bytea CHECK (octet_length(raw) = 108),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE tovar IS 'Molvaran: goods (type 1 pizza, 2 side dish); pizzeria is a number from 1, 0 for none; products are positions in product, -1 unused';

CREATE TABLE pizzeria (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    name text NOT NULL CHECK (char_length(name) <= 64),
    short_name text NOT NULL CHECK (char_length(short_name) <= 8),
    contact text NOT NULL CHECK (char_length(contact) <= 64),
    raw bytea CHECK (octet_length(raw) = 136),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE pizzeria IS 'Molvaran: pizzerias';

CREATE TABLE mashine (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    name text NOT NULL CHECK (char_length(name) <= 8),
    delivery_time integer NOT NULL,
    reserved integer NOT NULL,
    raw bytea CHECK (octet_length(raw) = 16),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE mashine IS 'Molvaran: delivery vehicles; delivery_time is the minutes of one trip';

CREATE TABLE zakaz (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    customer text NOT NULL CHECK (char_length(customer) <= 64),
    pizzeria integer NOT NULL,
    prev_index integer NOT NULL,
    mashine integer NOT NULL,
    depart_at integer NOT NULL,
    phone text NOT NULL CHECK (char_length(phone) <= 64),
    price bigint NOT NULL CHECK (price BETWEEN 0 AND 4294967295),
    reserved integer NOT NULL,
    delivery_at integer NOT NULL,
    raw bytea CHECK (octet_length(raw) = 156),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE zakaz IS 'Molvaran: orders; pizzeria and mashine are positions; delivery_at is a minute of the day and may exceed 1439';

CREATE TABLE product (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    name text NOT NULL CHECK (char_length(name) <= 64),
    price integer NOT NULL,
    quantity integer NOT NULL,
    pizzeria integer NOT NULL,
    raw bytea CHECK (octet_length(raw) = 76),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE product IS 'Molvaran: products; pizzeria is a number from 1, 0 for none';

CREATE TABLE zakaz_tovar (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    item_type smallint NOT NULL CHECK (item_type BETWEEN -128 AND 127),
    item_name text NOT NULL CHECK (char_length(item_name) <= 64),
    item_short_name text NOT NULL CHECK (char_length(item_short_name) <= 11),
    item_price integer NOT NULL,
    item_pizzeria integer NOT NULL,
    item_time integer NOT NULL,
    item_products integer[] NOT NULL CHECK (array_ndims(item_products) = 1
                                            AND cardinality(item_products) = 5
                                            AND array_position(item_products, NULL) IS NULL),
    count integer NOT NULL,
    zakaz integer NOT NULL,
    tovar integer NOT NULL,
    raw bytea CHECK (octet_length(raw) = 120),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE zakaz_tovar IS 'Molvaran: order lines; item_* is the goods record as it stood when the line was taken; zakaz and tovar are positions';

CREATE TABLE klient (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    phone text NOT NULL CHECK (char_length(phone) <= 32),
    name text NOT NULL CHECK (char_length(name) <= 64),
    address text NOT NULL CHECK (char_length(address) <= 128),
    note text NOT NULL CHECK (char_length(note) <= 64),
    orders integer NOT NULL,
    last_date integer NOT NULL,
    last_pizzeria integer NOT NULL,
    last_tovars integer[] NOT NULL CHECK (array_ndims(last_tovars) = 1
                                          AND cardinality(last_tovars) = 25
                                          AND array_position(last_tovars, NULL) IS NULL),
    last_counts integer[] NOT NULL CHECK (array_ndims(last_counts) = 1
                                          AND cardinality(last_counts) = 25
                                          AND array_position(last_counts, NULL) IS NULL),
    raw bytea CHECK (octet_length(raw) = 500),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE klient IS 'Molvaran: the customer book; last_date is YYYYMMDD, 0 for none; last_pizzeria and last_tovars are positions, -1 for none';

CREATE TABLE dostavka (
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    pos integer NOT NULL CHECK (pos >= 0),
    address text NOT NULL CHECK (char_length(address) <= 128),
    note text NOT NULL CHECK (char_length(note) <= 64),
    klient integer NOT NULL,
    reserved integer NOT NULL,
    raw bytea CHECK (octet_length(raw) = 200),
    UNIQUE (pos) DEFERRABLE
);
COMMENT ON TABLE dostavka IS 'Molvaran: the delivery details of the order at the same position; klient is a position, -1 for none';

CREATE TABLE log (
    seq bigserial PRIMARY KEY,
    desk text NOT NULL,
    operation text NOT NULL,
    rows jsonb NOT NULL,
    at timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE log IS 'Molvaran: every change of the tables, one entry per committed action, in the order of seq';

-- The role of the desks: they read and change the rows and append to the
-- log, and nothing more (no DDL, no TRUNCATE, no change of the log or the
-- version). A desk's login role is made a member: GRANT molvaran_desk TO ...
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'molvaran_desk') THEN
        CREATE ROLE molvaran_desk NOLOGIN;
    END IF;
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO molvaran_desk', current_schema());
END
$$;
GRANT SELECT ON schema_version TO molvaran_desk;
GRANT SELECT, INSERT, UPDATE, DELETE
    ON tovar, pizzeria, mashine, zakaz, product, zakaz_tovar, klient, dostavka TO molvaran_desk;
GRANT SELECT, INSERT ON log TO molvaran_desk;
GRANT USAGE ON SEQUENCE log_seq_seq TO molvaran_desk;
