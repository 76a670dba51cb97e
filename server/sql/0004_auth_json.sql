-- JSON forms of users and identities as the account API answers them.
-- Timestamps: UTC, "Z", fractional digits without trailing zeros.
create or replace function auth.go_time(t timestamptz) returns text
language sql immutable as $$
  select case when t is null then null else
    regexp_replace(regexp_replace(to_char(t at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US'),
                                  '0+$', ''), '\.$', '') || 'Z'
  end
$$;

create or replace function auth.identity_json(i auth.identities) returns jsonb
language sql stable as $$
  select jsonb_build_object(
      'identity_id', i.id,
      'id', i.provider_id,
      'user_id', i.user_id,
      'identity_data', i.identity_data,
      'provider', i.provider,
      'created_at', auth.go_time(i.created_at),
      'updated_at', auth.go_time(i.updated_at))
    || jsonb_strip_nulls(jsonb_build_object(
      'last_sign_in_at', auth.go_time(i.last_sign_in_at),
      'email', i.email))
$$;

-- Unset timestamps and pending changes are left out, never null.
create or replace function auth.user_json(uid uuid) returns jsonb
language sql stable as $$
  select jsonb_build_object(
      'id', u.id,
      'aud', u.aud,
      'role', u.role,
      'email', coalesce(u.email, ''),
      'phone', coalesce(u.phone, ''),
      'app_metadata', u.raw_app_meta_data,
      'user_metadata', u.raw_user_meta_data,
      'identities', coalesce((select jsonb_agg(auth.identity_json(i) order by i.created_at)
                              from auth.identities i where i.user_id = u.id), '[]'::jsonb),
      'created_at', auth.go_time(u.created_at),
      'updated_at', auth.go_time(u.updated_at),
      'is_anonymous', u.is_anonymous)
    || jsonb_strip_nulls(jsonb_build_object(
      'email_confirmed_at', auth.go_time(u.email_confirmed_at),
      'phone_confirmed_at', auth.go_time(u.phone_confirmed_at),
      'confirmed_at', auth.go_time(u.confirmed_at),
      'confirmation_sent_at', auth.go_time(u.confirmation_sent_at),
      'recovery_sent_at', auth.go_time(u.recovery_sent_at),
      'email_change_sent_at', auth.go_time(u.email_change_sent_at),
      'phone_change_sent_at', auth.go_time(u.phone_change_sent_at),
      'reauthentication_sent_at', auth.go_time(u.reauthentication_sent_at),
      'invited_at', auth.go_time(u.invited_at),
      'last_sign_in_at', auth.go_time(u.last_sign_in_at),
      'banned_until', auth.go_time(u.banned_until),
      'deleted_at', auth.go_time(u.deleted_at),
      'new_email', u.email_change,
      'new_phone', u.phone_change))
  from auth.users u where u.id = uid
$$;

-- app_metadata.provider / providers follow the user's identities.
create or replace function auth.refresh_providers(uid uuid) returns void
language sql as $$
  update auth.users u
     set raw_app_meta_data = u.raw_app_meta_data || jsonb_build_object(
           'provider', coalesce(p.first, u.raw_app_meta_data ->> 'provider', 'email'),
           'providers', coalesce(p.list, '[]'::jsonb))
    from (select (array_agg(provider order by created_at))[1] as first,
                 jsonb_agg(distinct provider) as list
            from auth.identities where user_id = uid) p
   where u.id = uid
$$;
