<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>model</name>
    <message>
        <source>待拍</source>
        <translation>Pending</translation>
    </message>
    <message>
        <source>已拍</source>
        <translation>Filmed</translation>
    </message>
    <message>
        <source>需重拍</source>
        <translation>Reshoot</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>仅查看</source>
        <translation>View only</translation>
    </message>
    <message>
        <source>可改状态</source>
        <translation>Can change status</translation>
    </message>
    <message>
        <source>可编辑</source>
        <translation>Can edit</translation>
    </message>
    <message>
        <source>项目管理员</source>
        <translation>Project admin</translation>
    </message>
    <message>
        <source>导演</source>
        <translation>Director</translation>
    </message>
    <message>
        <source>场记</source>
        <translation>Script supervisor</translation>
    </message>
    <message>
        <source>摄影</source>
        <translation>Cinematographer</translation>
    </message>
    <message>
        <source>制片</source>
        <translation>Producer</translation>
    </message>
    <message>
        <source>监制</source>
        <translation>Executive producer</translation>
    </message>
    <message>
        <source>执行制片</source>
        <translation>Line producer</translation>
    </message>
    <message>
        <source>制片主任</source>
        <translation>Production manager</translation>
    </message>
    <message>
        <source>副导演</source>
        <translation>Assistant director</translation>
    </message>
    <message>
        <source>创意总监</source>
        <translation>Creative director</translation>
    </message>
    <message>
        <source>广告制片</source>
        <translation>Agency producer</translation>
    </message>
    <message>
        <source>客户执行</source>
        <translation>Account manager</translation>
    </message>
    <message>
        <source>文案</source>
        <translation>Copywriter</translation>
    </message>
    <message>
        <source>美术指导</source>
        <translation>Art director</translation>
    </message>
    <message>
        <source>造型</source>
        <translation>Stylist</translation>
    </message>
    <message>
        <source>机位摄影</source>
        <translation>Camera operator</translation>
    </message>
    <message>
        <source>灯光</source>
        <translation>Gaffer</translation>
    </message>
    <message>
        <source>录音</source>
        <translation>Sound recordist</translation>
    </message>
    <message>
        <source>剪辑</source>
        <translation>Editor</translation>
    </message>
    <message>
        <source>调色</source>
        <translation>Colorist</translation>
    </message>
    <message>
        <source>包装/动效</source>
        <translation>Motion designer</translation>
    </message>
    <message>
        <source>内容策划</source>
        <translation>Content planner</translation>
    </message>
    <message>
        <source>自媒体编导</source>
        <translation>Social media director</translation>
    </message>
    <message>
        <source>出镜</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>运营</source>
        <translation>Operations</translation>
    </message>
    <message>
        <source>导播</source>
        <translation>Live director</translation>
    </message>
    <message>
        <source>所有者</source>
        <translation>Owner</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Admin</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>广告</source>
        <translation>Ad</translation>
    </message>
    <message>
        <source>短视频</source>
        <translation>Short video</translation>
    </message>
    <message>
        <source>纪录片</source>
        <translation>Documentary</translation>
    </message>
    <message>
        <source>电影</source>
        <translation>Film</translation>
    </message>
</context>
</TS>
