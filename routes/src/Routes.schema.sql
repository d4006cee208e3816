-- Schema of the route database Routes.mdb (an SQLite file under its Jet name).
-- Text columns compare without regard to case, as Jet's do: the database
-- layer registers NOCASE as the code page's comparison (Cyrillic included).
-- The Routes table starts with NameRoute, FromPort and ToPort: the routes
-- list reads them by position.
CREATE TABLE Routes (
    NameRoute   VARCHAR(255) COLLATE NOCASE NOT NULL UNIQUE,
    FromPort    VARCHAR(255) COLLATE NOCASE,
    ToPort      VARCHAR(255) COLLATE NOCASE,
    IDRoute     INTEGER NOT NULL UNIQUE,
    StartTime   DOUBLE,
    Departure   DOUBLE,
    Ellipsoid   SMALLINT,
    Period      VARCHAR(255) COLLATE NOCASE,
    Done        TINYINT,
    IsRouteRead INTEGER,
    CheckFlag   INTEGER,
    CheckTime   DATETIME,
    CheckUser   VARCHAR(255) COLLATE NOCASE
);
CREATE TABLE WayPoints (
    IDRoute      INTEGER NOT NULL,
    IndexWP      INTEGER NOT NULL,
    Lat          DOUBLE,
    Lon          DOUBLE,
    Pass         INTEGER,
    Rturn        INTEGER,
    Dev          INTEGER,
    Name         VARCHAR(255) COLLATE NOCASE,
    Speed        INTEGER,
    StopDuration INTEGER,
    RhumbLine    INTEGER,
    DraughtLimit DOUBLE,
    SpeedLimit   INTEGER,
    Flags        INTEGER,
    SafeStat     INTEGER,
    AutoDepth    DOUBLE,
    TideDelta    DOUBLE
);
CREATE INDEX WayPointsByRoute ON WayPoints (IDRoute, IndexWP);
CREATE TABLE CriticalPoints (
    IDRoute        INTEGER NOT NULL,
    IndexCP        INTEGER NOT NULL,
    Lon            DOUBLE,
    Lat            DOUBLE,
    DistanceOrTime DOUBLE,
    Name           VARCHAR(255) COLLATE NOCASE
);
CREATE INDEX CriticalPointsByRoute ON CriticalPoints (IDRoute, IndexCP);
CREATE TABLE UserStat (
    UserID    VARCHAR(255) COLLATE NOCASE,
    DT        VARCHAR(32),
    SaveCount INTEGER,
    EditTime  INTEGER
);
