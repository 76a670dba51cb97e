<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>foundation</name>
    <message>
        <source>撤销 %@</source>
        <translation>Undo %@</translation>
    </message>
    <message>
        <source>重做 %@</source>
        <translation>Redo %@</translation>
    </message>
    <message>
        <source>没有文件名</source>
        <translation>No file name</translation>
    </message>
    <message>
        <source>目标是文件夹</source>
        <translation>It's a folder</translation>
    </message>
    <message>
        <source>目标不是普通文件，没有覆盖它</source>
        <translation>It isn't a regular file, so it wasn't replaced</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>No permission to write there</translation>
    </message>
    <message>
        <source>文件正被占用</source>
        <translation>The file is in use</translation>
    </message>
</context>
</TS>
